/*
 * Assembles each page of the service from shared pieces (a style sheet, a header and script
 * helpers) and a page's own title, body and script. page_html joins them in a fixed order and then
 * replaces the @NONCE@ and @VERSION@ placeholders across the whole text, so placeholders written
 * in a page's body or script are filled too. The helpers build elements with textContent and show
 * hidden or direction-changing characters as visible marks. They also format times, durations and
 * progress, call the JSON API, and fill notice boxes and the header's health line.
 */
#include "pages/page_parts.hpp"

namespace web {

namespace {

// Shared style sheet. The custom properties in :root are the palette that page styles refer to,
// such as var(--panel), var(--muted) and var(--bad). Badge classes are named badge-<status> to
// match what statusBadge sets, and notice classes notice-<kind> to match showNotice. .notice:empty
// collapses a box to nothing once clearNotice has emptied it.
constexpr const char* page_style = R"css(
:root { --ink: #1f2328; --muted: #5f6670; --line: #d9dde3; --panel: #f4f5f7;
        --ok: #176f2c; --ok-bg: #e3f4e6; --bad: #b3261e; --bad-bg: #fdecea;
        --run: #7a4d00; --run-bg: #fff1d6; --wait: #2d4f7c; --wait-bg: #e6eef9;
        --off: #4d535a; --off-bg: #eceef0; }
* { box-sizing: border-box; }
/* Room for the scroll bar always, so columns do not move when a list gets shorter. */
html { scrollbar-gutter: stable; }
body { font-family: system-ui, sans-serif; margin: 0 auto; max-width: 96rem; padding: 1rem 1.25rem 3rem;
       color: var(--ink); line-height: 1.4; }
@media (max-width: 40rem) { body { padding: .6rem .6rem 2rem; } }
a { color: #0b5cad; }
h1 { font-size: 1.4rem; margin: 0 0 .2rem; }
h2 { font-size: 1.1rem; margin: 1.6rem 0 .6rem; }
bdi { unicode-bidi: isolate; }
.muted { color: var(--muted); font-size: .9rem; }
.page-head { display: flex; align-items: baseline; gap: 1rem; flex-wrap: wrap;
             border-bottom: 1px solid var(--line); padding-bottom: .6rem; margin-bottom: .4rem; }
.page-head .brand { font-weight: 700; font-size: 1.1rem; text-decoration: none; color: var(--ink); }
.page-head .service { margin-left: auto; }
.badge { display: inline-block; min-width: 5.6rem; text-align: center; padding: .1rem .5rem; border-radius: 999px;
         font-size: .8rem; font-weight: 600; white-space: nowrap; }
.badge-queued { color: var(--wait); background: var(--wait-bg); }
.badge-running { color: var(--run); background: var(--run-bg); }
.badge-done { color: var(--ok); background: var(--ok-bg); }
.badge-failed { color: var(--bad); background: var(--bad-bg); }
.badge-cancelled { color: var(--off); background: var(--off-bg); }
.notice { min-height: 1.4em; padding: .4rem .7rem; border-radius: 6px; border: 1px solid transparent; }
.notice:empty { padding: 0; border: 0; min-height: 0; }
.notice-info { background: var(--wait-bg); color: var(--wait); border-color: #c5d6ee; }
.notice-ok { background: var(--ok-bg); color: var(--ok); border-color: #bfe3c6; }
.notice-error { background: var(--bad-bg); color: var(--bad); border-color: #f3c3be; font-weight: 600; }
.notice-error::before { content: "\26A0\FE0E  "; }
.notice-plain { background: var(--off-bg); color: var(--off); border-color: var(--line); }
.notice-warn { background: var(--run-bg); color: var(--run); border-color: #f0d49c; font-weight: 600; }
.notice .dismiss { float: right; margin: -.2rem -.3rem 0 .6rem; padding: 0 .5rem; font-size: .85rem; }
/* A character that would not show, or would reorder the text around it, as a visible mark. */
.mark { font-size: .8em; font-weight: 700; color: var(--bad); white-space: nowrap; unicode-bidi: isolate; direction: ltr; }
button { font: inherit; padding: .35rem 1rem; border-radius: 6px; border: 1px solid #b9c0c8; background: #fff;
         cursor: pointer; }
button:disabled { opacity: .55; cursor: default; }
button.primary { background: #0b5cad; border-color: #0b5cad; color: #fff; }
button.danger { color: var(--bad); border-color: #e3a59f; }
button.danger.primary { background: var(--bad); border-color: var(--bad); color: #fff; }
table { border-collapse: collapse; width: 100%; font-size: .9rem; }
th, td { text-align: left; padding: .35rem .5rem; border-bottom: 1px solid var(--line); vertical-align: middle; }
th { background: var(--panel); font-weight: 600; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
code { font-size: .85rem; }
.page-links a { margin-right: .8rem; }
.tag { display: inline-block; margin: 0 .3rem .1rem 0; padding: 0 .4rem; border-radius: 4px; font-size: .78rem;
       background: var(--off-bg); color: var(--ink); white-space: nowrap; }
.tag.step { background: var(--wait-bg); color: var(--wait); }
)css";

// Script helpers placed in front of each page's script. marked() picks the code points shown as
// marks: C0 controls, DEL and the C1 range, every key of markNames, and the listed ranges.
// markName() otherwise gives at least four hex digits, so 0x1D173 reads "U+1D173". unmarkedText()
// undoes markedText(): "⟨ZWSP⟩" becomes U+200B and "⟨U+2061⟩" becomes U+2061, while a bracketed
// name that is not a marked character, such as "⟨ABC⟩", stays as typed. userText() collects
// unmarked characters into one text node and flushes it before each mark, so the original order is
// kept.
constexpr const char* page_helpers = R"js(
"use strict";
function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}
// Characters that show nothing, or reorder the text around them, each shown as a mark
// naming it, so that a name cannot disguise itself. The report marks the same ones.
const markNames = { 0xAD: "SHY", 0x34F: "CGJ", 0x61C: "ALM", 0x180E: "MVS", 0x200B: "ZWSP", 0x200C: "ZWNJ",
  0x200D: "ZWJ", 0x200E: "LRM", 0x200F: "RLM", 0x2028: "LSEP", 0x2029: "PSEP", 0x202A: "LRE", 0x202B: "RLE",
  0x202C: "PDF", 0x202D: "LRO", 0x202E: "RLO", 0x2060: "WJ", 0x2066: "LRI", 0x2067: "RLI", 0x2068: "FSI",
  0x2069: "PDI", 0xFEFF: "BOM" };
function marked(code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0) || markNames[code] !== undefined ||
    (code >= 0x600 && code <= 0x605) || code === 0x6DD || code === 0x70F || code === 0x8E2 ||
    (code >= 0x2061 && code <= 0x2064) || (code >= 0x206A && code <= 0x206F) || (code >= 0xFFF9 && code <= 0xFFFB) ||
    code === 0x115F || code === 0x1160 || code === 0x3164 || code === 0xFFA0 || code === 0x110BD ||
    (code >= 0x1BCA0 && code <= 0x1BCA3) || (code >= 0x1D173 && code <= 0x1D17A) || (code >= 0xE0000 && code <= 0xE0FFF);
}
function markName(code) {
  return markNames[code] || "U+" + code.toString(16).toUpperCase().padStart(4, "0");
}
// The text with each such character written as its mark between angle brackets: what a
// tooltip, a title or a search box shows.
function markedText(text) {
  let out = "";
  for (const ch of String(text)) {
    const code = ch.codePointAt(0);
    out += marked(code) ? "\u27E8" + markName(code) + "\u27E9" : ch;
  }
  return out;
}
// What a person types for a mark is taken as the character it stands for, so a search
// for what the page shows finds the name.
function unmarkedText(text) {
  const codes = {};
  for (const key of Object.keys(markNames)) codes[markNames[key]] = Number(key);
  return String(text).replace(/\u27E8(U\+([0-9A-Fa-f]{4,6})|[A-Z]{2,5})\u27E9/g, (all, name, hex) => {
    const code = hex ? parseInt(hex, 16) : codes[name];
    return code !== undefined && marked(code) ? String.fromCodePoint(code) : all;
  });
}
// A text from a user (a name, a message) in an element of its own direction, with its
// hidden characters as marks.
function userText(text, cls) {
  const e = el("bdi", null, cls);
  e.dir = "auto";
  let plain = "";
  for (const ch of String(text === undefined || text === null ? "" : text)) {
    const code = ch.codePointAt(0);
    if (!marked(code)) { plain += ch; continue; }
    if (plain) e.appendChild(document.createTextNode(plain));
    plain = "";
    const mark = el("span", "\u27E8" + markName(code) + "\u27E9", "mark");
    mark.title = "an invisible character, U+" + code.toString(16).toUpperCase().padStart(4, "0");
    e.appendChild(mark);
  }
  if (plain) e.appendChild(document.createTextNode(plain));
  return e;
}
// The same inside a title or a tooltip, where no element can isolate it.
function isolated(text) { return "\u2068" + markedText(text) + "\u2069"; }
function pad(n) { return String(n).padStart(2, "0"); }
// A time in the viewer's own time zone: 2024-05-01 14:03:07.
function localTime(iso) {
  if (!iso) return "\u2013";
  const d = new Date(iso);
  if (isNaN(d)) return "\u2013";
  return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + " " +
         pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds());
}
function zoneName() {
  try { return Intl.DateTimeFormat().resolvedOptions().timeZone || "local time"; } catch (e) { return "local time"; }
}
function durationText(ms) {
  if (ms === null || ms === undefined || ms < 0) return "\u2013";
  const s = ms / 1000;
  if (s < 60) return s.toFixed(1) + " s";
  const m = Math.floor(s / 60);
  if (m < 60) return m + " min " + Math.floor(s % 60) + " s";
  return Math.floor(m / 60) + " h " + (m % 60) + " min";
}
// A running job's time so far; an ended one's from start to finish.
function jobDuration(job) {
  if (job.duration_ms !== null && job.duration_ms !== undefined) return job.duration_ms;
  if (job.status === "running" && job.started) return Date.now() - Date.parse(job.started);
  return null;
}
function statusBadge(job) {
  const text = job.status === "running" && job.cancel_requested ? "cancelling" : job.status;
  const badge = el("span", text, "badge badge-" + job.status);
  badge.dataset.status = job.status;
  return badge;
}
const kindNames = { video: "video", dir_files: "sequence", dir_folder: "folder" };
function kindText(kind) { return kindNames[kind] || kind; }
// The share of the analysis done (0 to 1), or null while it cannot be known.
function progressShare(job) {
  const p = job.progress;
  if (!p) return null;
  if (typeof p.share === "number") return Math.min(1, Math.max(0, p.share));
  if (typeof p.frames_done === "number" && typeof p.frames_total === "number" && p.frames_total > 0) {
    return Math.min(1, p.frames_done / p.frames_total);
  }
  return null;
}
// Seconds left as the service estimates them, else from the time so far and the share.
function secondsLeft(job) {
  const p = job.progress;
  if (!p) return null;
  if (typeof p.seconds_left === "number") return Math.max(0, p.seconds_left);
  const share = progressShare(job);
  if (share === null || share < 0.02 || !job.started) return null;
  const spent = (Date.now() - Date.parse(job.started)) / 1000;
  return spent > 0 ? spent * (1 - share) / share : null;
}
function leftText(seconds) {
  if (seconds === null) return "";
  if (seconds < 1) return "less than a second left";
  if (seconds < 60) return Math.ceil(seconds) + " s left";
  const m = Math.floor(seconds / 60);
  return m < 60 ? m + " min " + Math.floor(seconds % 60) + " s left" : Math.floor(m / 60) + " h " + (m % 60) + " min left";
}
function progressText(progress) {
  if (!progress || !progress.stage) return "starting";
  let text = progress.stage;
  if (typeof progress.frames_done === "number") {
    text += typeof progress.frames_total === "number"
      ? " \u00b7 " + progress.frames_done + " of " + progress.frames_total + " frames"
      : " \u00b7 " + progress.frames_done + " frames decoded";
  }
  return text;
}
// A queued job's place in the queue (1: it starts next), or null.
function queuePlace(job) {
  if (job.status !== "queued") return null;
  if (typeof job.queue_position === "number") return job.queue_position;
  const ahead = /^queued, (\d+) ahead/.exec(job.stage || "");
  return ahead ? Number(ahead[1]) + 1 : null;
}
function placeText(place) {
  return place === null ? "waiting" : place === 1 ? "next in the queue" : "number " + place + " in the queue";
}
const hasEnded = (job) => job.status === "done" || job.status === "failed" || job.status === "cancelled";
// A photosensitivity verdict in words: "pass_with_warning" reads "pass with warning".
function verdictText(verdict) { return String(verdict).replace(/_/g, " "); }
// The colour of a verdict: green for a pass, amber for a warning, red for either fail.
function verdictKind(verdict) {
  return verdict === "pass" ? "ok" : verdict === "pass_with_warning" ? "warn" : "bad";
}
// How an ended job came out, in one line: "done: 2 findings, photosensitivity fail",
// "failed: <reason>", "cancelled on request". Its kind says how the notice looks.
function outcome(job) {
  if (job.status === "failed") return { kind: "error", text: "failed: ", reason: job.error || job.stage || "" };
  const verdict = job.photosensitivity && job.photosensitivity.verdict;
  if (job.status === "done") {
    const n = job.findings_count;
    let text = "done: " + (!n ? "no findings" : n + (n === 1 ? " finding" : " findings"));
    if (verdict) text += ", photosensitivity " + verdictText(verdict);
    return { kind: n > 0 || (verdict && verdict !== "pass") ? "warn" : "ok", text: typeof job.outcome === "string" ? job.outcome : text };
  }
  const stage = job.stage || "";
  return { kind: "plain", text: typeof job.outcome === "string" ? job.outcome
                                  : /^cancelled/.test(stage) ? stage : "cancelled" + (stage ? ": " + stage : "") };
}
function outcomeParts(job) {
  const o = outcome(job);
  return o.reason === undefined ? [o.text] : [o.text, userText(o.reason)];
}
// A request to the service's API; throws an Error with the service's reason.
async function callApi(method, url) {
  const answer = await fetch(url, { method: method, headers: { "Accept": "application/json" } });
  let body = {};
  try { body = await answer.json(); } catch (e) { body = {}; }
  if (!answer.ok) throw new Error(body.error || ("the service answered " + answer.status));
  return body;
}
function showNotice(box, kind, parts) {
  box.className = "notice notice-" + kind;
  box.setAttribute("role", kind === "error" ? "alert" : "status");
  box.replaceChildren(...parts.map((p) => (typeof p === "string" ? document.createTextNode(p) : p)));
}
// A job's labels as small tags "key=value", in key order, each a user's text.
function labelTags(labels) {
  return Object.keys(labels || {}).sort().map((key) => {
    const tag = el("span", null, "tag");
    tag.dataset.label = key + "=" + labels[key];
    tag.appendChild(userText(key + "=" + labels[key]));
    return tag;
  });
}
function clearNotice(box) { box.className = "notice"; box.replaceChildren(); }
async function showHealth() {
  const target = document.getElementById("health");
  try {
    const h = await callApi("GET", "/api/health");
    target.textContent = h.queue_length + " queued \u00b7 " + h.workers_busy + " of " + h.workers + " workers busy";
  } catch (e) {
    target.textContent = "service not reachable";
  }
}
)js";

// Replaces each occurrence of from in text, left to right. The next search starts just past the
// inserted text, at at + to.size(), so characters brought in by to are never searched again.
// Replacing "@NONCE@" by "ab12" in "a@NONCE@b@NONCE@" finds 1, resumes at 5 and then finds 6.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    // text was taken by value, so the caller's string is unchanged and the edited copy is
    // returned.
    return text;
}

}  // namespace

// Joins the doctype and head, the shared style, the common header and the page body. Then comes
// one script element holding the helpers followed by the page's script. Placeholders are filled
// only after the whole text is joined, nonce first and then version, so the nonce reaches the
// shared style and script tags and any style tag inside the page's body.
std::string page_html(const std::string& nonce, const std::string& version, const PageContent& content) {
    // The viewport meta tag lets the narrow-screen rule in the shared style (max-width: 40rem)
    // take effect on small screens.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    html += content.title;
    // The shared style element carries the same nonce placeholder as the script element; a
    // Content-Security-Policy that requires the nonce would refuse either one without it.
    html += "</title>\n<link rel=\"icon\" href=\"data:,\">\n<style nonce=\"@NONCE@\">";
    html += page_style;
    // The brand and Jobs links go to /, and Overview goes to /overview. The span with id health is
    // where showHealth writes the queue and worker counts, or "service not reachable" when the
    // health call fails. @VERSION@ is filled at the end.
    html += "</style>\n</head>\n<body>\n"
            "<header class=\"page-head\"><a class=\"brand\" href=\"/\">glimmerscan-web</a>"
            "<span class=\"muted\">Screen flash analysis</span>"
            "<nav class=\"page-links\"><a href=\"/\">Jobs</a> <a id=\"overview-link\" href=\"/overview\">Overview</a></nav>"
            "<span class=\"muted service\">version @VERSION@ &middot; <span id=\"health\">&hellip;</span></span>"
            "</header>\n";
    // The page body is markup, appended as given after the header; the page's script later finds
    // its elements by id.
    html += content.body;
    // outcome() in the helpers turns an ended job into a line and a notice kind. Done with 2
    // findings and a fail verdict reads "done: 2 findings, photosensitivity fail" with kind warn.
    // Done with no findings and a pass is kind ok. A failed job gives kind error with its reason
    // kept apart, so outcomeParts can wrap the reason in userText.
    html += "\n<script nonce=\"@NONCE@\">";
    // The helpers come first, and their "use strict" is then the first statement of the whole
    // script, so the page's script runs in strict mode too. durationText(125000) is 125 s and
    // reads "2 min 5 s". Without queue_position, queuePlace reads "queued, 3 ahead" as place 4.
    // With a quarter done after 60 s, secondsLeft estimates 60·0.75/0.25 = 180 s, and it gives
    // null below 2 % done.
    html += page_helpers;
    // The page's script follows directly in the same element at the end of the body, so its
    // top-level code runs once the header, the body and the helpers exist.
    html += content.script;
    html += "</script>\n</body>\n</html>\n";
    // Both are the service's own: a hex nonce and the build's version number.
    return replace_all(replace_all(html, "@NONCE@", nonce), "@VERSION@", version);
}

}  // namespace web
