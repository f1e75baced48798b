// Prints the glossary of the configuration keys, the README's section made from the
// parameter table; with --update, rewrites that section of the file in place instead.
//
//   param-glossary [--update README.md]
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "config/param_glossary.hpp"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

int main(int argc, char** argv) try {
    const std::string usage = "usage: param-glossary [--update FILE]\n";
    if (argc == 1) {
        std::cout << app::param_glossary();
        return 0;
    }
    if (argc != 3 || std::string(argv[1]) != "--update") {
        std::cerr << usage;
        return 2;
    }
    const std::string text = read_text(argv[2]);
    const std::string updated = app::with_param_glossary(text);
    if (updated != text) {
        write_text(argv[2], updated);
    }
    return 0;
} catch (const std::exception& e) {
    std::cerr << "param-glossary: " << e.what() << "\n";
    return 1;
}
