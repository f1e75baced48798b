#include "pages/page_parts.hpp"

namespace web {

namespace {

constexpr const char* page_style = R"css(
:root { --ink: #1f2328; --muted: #5f6670; --line: #d9dde3; --panel: #f4f5f7;
        --ok: #176f2c; --ok-bg: #e3f4e6; --bad: #b3261e; --bad-bg: #fdecea;
        --run: #7a4d00; --run-bg: #fff1d6; --wait: #2d4f7c; --wait-bg: #e6eef9;
        --off: #4d535a; --off-bg: #eceef0; }
* { box-sizing: border-box; }
body { font-family: system-ui, sans-serif; margin: 0 auto; max-width: 76rem; padding: 1rem 1.25rem 3rem;
       color: var(--ink); line-height: 1.4; }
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
.notice:empty { padding: 0; border: 0; }
.notice-info { background: var(--wait-bg); color: var(--wait); border-color: #c5d6ee; }
.notice-ok { background: var(--ok-bg); color: var(--ok); border-color: #bfe3c6; }
.notice-error { background: var(--bad-bg); color: var(--bad); border-color: #f3c3be; font-weight: 600; }
.notice-error::before { content: "\26A0\FE0E  "; }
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

constexpr const char* page_helpers = R"js(
"use strict";
function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}
// A text from a user (a name, a message) in an element of its own direction.
function userText(text, cls) {
  const e = el("bdi", text === undefined || text === null ? "" : text, cls);
  e.dir = "auto";
  return e;
}
// The same inside a title or a tooltip, where no element can isolate it.
function isolated(text) { return "\u2068" + String(text) + "\u2069"; }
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
function progressText(progress) {
  if (!progress || !progress.stage) return "starting";
  let text = progress.stage;
  if (progress.frames_done !== null && progress.frames_done !== undefined) {
    text += progress.frames_total !== null && progress.frames_total !== undefined
      ? " \u00b7 " + progress.frames_done + " / " + progress.frames_total + " frames"
      : " \u00b7 " + progress.frames_done + " frames decoded";
  }
  return text;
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

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

std::string page_html(const std::string& nonce, const std::string& version, const PageContent& content) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    html += content.title;
    html += "</title>\n<link rel=\"icon\" href=\"data:,\">\n<style nonce=\"@NONCE@\">";
    html += page_style;
    html += "</style>\n</head>\n<body>\n"
            "<header class=\"page-head\"><a class=\"brand\" href=\"/\">glimmerscan-web</a>"
            "<span class=\"muted\">Screen flash analysis</span>"
            "<nav class=\"page-links\"><a href=\"/\">Jobs</a> <a id=\"overview-link\" href=\"/overview\">Overview</a></nav>"
            "<span class=\"muted service\">version @VERSION@ &middot; <span id=\"health\">&hellip;</span></span>"
            "</header>\n";
    html += content.body;
    html += "\n<script nonce=\"@NONCE@\">";
    html += page_helpers;
    html += content.script;
    html += "</script>\n</body>\n</html>\n";
    // Both are the service's own: a hex nonce and the build's version number.
    return replace_all(replace_all(html, "@NONCE@", nonce), "@VERSION@", version);
}

}  // namespace web
