/*
 * Builds the service's HTTP surface on one httplib::Server, with a single ApiHandlers instance
 * shared by every route lambda. A request first meets the pre-routing check, which can answer it
 * before any route runs; a matched route passes the captured path segment, unchecked, to its
 * handler. A body announced with Expect: 100-continue is judged by expect_continue before the
 * client sends it. Error statuses are completed by the error handler and thrown exceptions by the
 * exception handler, so handlers only set a status or throw.
 */
#include "http/http_api.hpp"

#include <memory>

#include "http/api_handlers.hpp"
#include "http/refusals.hpp"

namespace web {

void install_routes(httplib::Server& server, ApiContext& context) {
    // The shared_ptr keeps the handlers alive in each copied lambda for as long as the server
    // keeps its routes; the context is held by reference and has to outlive the server.
    auto api = std::make_shared<ApiHandlers>(context);
    // Added to every answer, error answers included.
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"Cache-Control", "no-store"},
                                {"Referrer-Policy", "no-referrer"}});
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // The first refusal ends the request with its own answer; because of the short-circuit, a
        // cross-site request is refused before its length is looked at.
        return refuse_from_another_site(req, res) || refuse_body_without_length(req, res)
                   ? httplib::Server::HandlerResponse::Handled
                                                  : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/", [api](const httplib::Request&, httplib::Response& res) { api->list_page(res); });
    // [^/]+ takes exactly one path segment, so /jobs/a/b matches no route; matches[1] is that
    // segment as it was sent.
    server.Get(R"(/jobs/([^/]+))", [api](const httplib::Request& req, httplib::Response& res) {
        api->job_page(req.matches[1].str(), res);
    });
    server.Get("/overview", [api](const httplib::Request&, httplib::Response& res) { api->overview_page(res); });
    server.Get("/api/overview", [api](const httplib::Request& req, httplib::Response& res) { api->overview(req, res); });
    server.Get("/api/health", [api](const httplib::Request&, httplib::Response& res) { api->health(res); });
    server.Post("/api/jobs", [api](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { api->submit(req, res, reader); });
    server.Get("/api/jobs", [api](const httplib::Request& req, httplib::Response& res) { api->list(req, res); });
    // Patterns must match the whole path, so /api/jobs/<id>/cancel and the other longer paths
    // never reach this route.
    server.Get(R"(/api/jobs/([^/]+))", [api](const httplib::Request& req, httplib::Response& res) {
        api->job(req.matches[1].str(), res);
    });
    server.Delete(R"(/api/jobs/([^/]+))", [api](const httplib::Request& req, httplib::Response& res) {
        api->remove(req.matches[1].str(), res);
    });
    server.Post(R"(/api/jobs/([^/]+)/cancel)", [api](const httplib::Request& req, httplib::Response& res) {
        api->cancel(req.matches[1].str(), res);
    });
    server.Post(R"(/api/jobs/([^/]+)/rerun)", [api](const httplib::Request& req, httplib::Response& res) {
        api->rerun(req.matches[1].str(), res);
    });
    server.Get(R"(/api/jobs/([^/]+)/report)", [api](const httplib::Request& req, httplib::Response& res) {
        api->report(req.matches[1].str(), res);
    });
    server.Get(R"(/api/jobs/([^/]+)/result)", [api](const httplib::Request& req, httplib::Response& res) {
        api->result_file(req.matches[1].str(), res);
    });
    server.Get(R"(/api/jobs/([^/]+)/photosensitivity)", [api](const httplib::Request& req, httplib::Response& res) {
        api->photosensitivity_file(req.matches[1].str(), res);
    });
    server.Get(R"(/api/jobs/([^/]+)/config)", [api](const httplib::Request& req, httplib::Response& res) {
        api->config_file(req.matches[1].str(), res);
    });
    // The returned status is sent before the body: 100 lets the client send it, and 413 refuses it
    // unread.
    server.set_expect_100_continue_handler(
        [api](const httplib::Request& req, httplib::Response& res) { return api->expect_continue(req, res); });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
            // Every answer of 400 and above passes here, before it is compressed.
            finish_error_answer(req, res);
            // Handled keeps the body that finish_error_answer wrote instead of letting the server
            // replace it.
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        // Store errors thrown by any handler end here, so no route needs its own try block.
        answer_exception(req, res, ep);
    });
}

}  // namespace web
