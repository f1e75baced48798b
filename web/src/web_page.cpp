/*
 * Builds the service's single web page from a fixed HTML template, whose @NONCE@ and @VERSION@
 * placeholders web_page fills in through replace_all. The same nonce is put on both the style and
 * the script tag, which is what a nonce-based content security policy checks on inline blocks. The
 * page's script sends a new job to /api/jobs as multipart form data and shows upload progress. It
 * polls /api/jobs?limit=50 and /api/health every two seconds and rebuilds the whole job table on
 * each answer. For each done job it fetches /api/jobs/<id> once into a map, where null marks a
 * fetch in flight and a failed fetch removes the entry, so the render that follows starts the
 * fetch again.
 */
#include "web_page.hpp"

namespace web {

namespace {

// Everything the page shows from jobs is put in with textContent, never as markup.
constexpr const char* page_template = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>glimmerscan-web</title>
<link rel="icon" href="data:,">
<style nonce="@NONCE@">
body { font-family: system-ui, sans-serif; margin: 0 auto; max-width: 72rem; padding: 1rem; color: #222; }
h1 { font-size: 1.4rem; margin: 0 0 .2rem; }
h2 { font-size: 1.1rem; margin: 1.5rem 0 .5rem; }
.muted { color: #666; font-size: .9rem; }
form { display: grid; grid-template-columns: max-content 1fr; gap: .5rem 1rem; align-items: center;
       background: #f4f5f7; padding: 1rem; border-radius: 6px; }
form select { justify-self: start; }
form button { grid-column: 2; justify-self: start; padding: .4rem 1.2rem; }
#submit-state { grid-column: 2; min-height: 1.2em; }
table { border-collapse: collapse; width: 100%; font-size: .9rem; }
th, td { text-align: left; padding: .3rem .5rem; border-bottom: 1px solid #ddd; vertical-align: top; }
th { background: #f4f5f7; }
td.detail { background: #fafbfc; padding: .5rem 1rem 1rem; }
table.findings { margin-top: .4rem; }
.status-done { color: #176f2c; font-weight: 600; }
.status-failed { color: #b3261e; font-weight: 600; }
.status-running { color: #8a5a00; font-weight: 600; }
.error { color: #b3261e; white-space: pre-wrap; }
code { font-size: .85rem; }
</style>
</head>
<body>
<h1>glimmerscan-web</h1>
<div class="muted">Screen flash analysis &middot; version @VERSION@ &middot; <span id="health">&hellip;</span></div>

<h2>New job</h2>
<form id="upload" action="/api/jobs" method="post" enctype="multipart/form-data">
  <label for="kind">Input</label>
  <select id="kind" name="input_kind">
    <option value="video">a video</option>
    <option value="dir_files">an image sequence (in the order chosen)</option>
    <option value="dir_folder">a folder of images</option>
  </select>
  <label for="files">Files</label>
  <input id="files" name="files" type="file" required>
  <label for="config">Step configuration</label>
  <span><input id="config" name="config" type="file" accept=".json,application/json">
    <span class="muted">optional JSON; without it the service's default applies</span></span>
  <button id="submit" type="submit">Analyse</button>
  <div id="submit-state" class="muted" role="status"></div>
</form>

<h2>Recent jobs</h2>
<table>
  <thead><tr><th>Created (UTC)</th><th>Job</th><th>Input</th><th>Files</th><th>Status</th><th>Stage</th></tr></thead>
  <tbody id="jobs"></tbody>
</table>

<script nonce="@NONCE@">
"use strict";
const kind = document.getElementById("kind");
const files = document.getElementById("files");
const form = document.getElementById("upload");
const state = document.getElementById("submit-state");
const details = new Map();  // job id -> full document of a finished job

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}

function setKind() {
  const k = kind.value;
  files.multiple = k !== "video";
  files.webkitdirectory = k === "dir_folder";
  files.accept = k === "video" ? "video/*,.mp4,.webm,.mov,.mkv,.avi,.m4v" : (k === "dir_files" ? "image/*" : "");
}
kind.addEventListener("change", setKind);
setKind();

// A folder's files are named relative to the chosen folder, as the command-line client does.
function uploadName(file) {
  if (kind.value !== "dir_folder" || !file.webkitRelativePath) return file.name;
  const slash = file.webkitRelativePath.indexOf("/");
  return slash < 0 ? file.webkitRelativePath : file.webkitRelativePath.slice(slash + 1);
}

form.addEventListener("submit", (event) => {
  event.preventDefault();
  const data = new FormData();
  data.append("input_kind", kind.value);
  for (const f of files.files) data.append("files", f, uploadName(f));
  const config = document.getElementById("config").files[0];
  if (config) data.append("config", config, config.name);
  const request = new XMLHttpRequest();
  request.open("POST", "/api/jobs");
  request.responseType = "json";
  request.upload.onprogress = (e) => {
    if (e.lengthComputable) state.textContent = "uploading " + Math.round(100 * e.loaded / e.total) + " %";
  };
  request.onload = () => {
    const body = request.response || {};
    if (request.status >= 200 && request.status < 300) {
      state.textContent = "job " + body.job_id + " queued";
      form.reset();
      setKind();
      refresh();
    } else {
      state.textContent = "refused (" + request.status + "): " + (body.error || "unknown reason");
    }
  };
  request.onerror = () => { state.textContent = "upload failed: the service did not answer"; };
  state.textContent = "uploading";
  request.send(data);
});

function findingsTable(result) {
  const list = (result && Array.isArray(result.findings)) ? result.findings : [];
  if (list.length === 0) return el("div", "No flashes found.", "muted");
  const table = el("table", null, "findings");
  const head = table.createTHead().insertRow();
  for (const h of ["Flash type", "Scene", "Start (ms)", "End (ms)", "Duration (ms)", "Frames", "First frame", "Last frame"]) {
    head.appendChild(el("th", h));
  }
  const body = table.createTBody();
  for (const f of list) {
    const row = body.insertRow();
    for (const v of [f.flash_type, f.scene, f.video_start_time_ms, f.video_end_time_ms, f.during_time_ms,
                     f.start_frame + "\u2013" + f.end_frame, f.path_start, f.path_end]) {
      row.appendChild(el("td", v));
    }
  }
  return table;
}

function detailCell(job) {
  const cell = el("td", null, "detail");
  cell.colSpan = 6;
  if (job.status === "failed") {
    cell.appendChild(el("div", job.error || job.stage, "error"));
    return cell;
  }
  const full = details.get(job.job_id);
  if (!full) {
    cell.appendChild(el("span", "loading findings\u2026", "muted"));
    return cell;
  }
  cell.appendChild(findingsTable(full.result));
  if (full.report) {
    const link = el("a", "visual report");
    link.href = full.report;
    link.target = "_blank";
    link.rel = "noopener";
    cell.appendChild(link);
  }
  return cell;
}

function render(jobs) {
  const body = document.getElementById("jobs");
  const rows = [];
  for (const job of jobs) {
    const row = el("tr");
    row.dataset.jobId = job.job_id;
    row.dataset.status = job.status;
    row.appendChild(el("td", (job.created || "").replace("T", " ").replace(/\.\d+Z$/, "")));
    const idCell = el("td");
    const link = el("a", job.job_id.slice(0, 8));
    link.href = "/api/jobs/" + encodeURIComponent(job.job_id);
    idCell.appendChild(link);
    row.appendChild(idCell);
    row.appendChild(el("td", job.input_kind));
    const names = job.uploads || [];
    const count = job.upload_count || names.length;
    row.appendChild(el("td", count === 1 ? names[0] : count + " files" + (names.length ? " (" + names[0] + ", \u2026)" : "")));
    row.appendChild(el("td", job.status, "status-" + job.status));
    row.appendChild(el("td", job.stage));
    rows.push(row);
    if (job.status === "done" || job.status === "failed") {
      const extra = el("tr");
      extra.dataset.detailFor = job.job_id;
      extra.appendChild(detailCell(job));
      rows.push(extra);
      if (job.status === "done" && !details.has(job.job_id)) loadDetail(job.job_id);
    }
  }
  body.replaceChildren(...rows);
}

let lastJobs = [];
async function loadDetail(id) {
  details.set(id, null);
  try {
    const answer = await fetch("/api/jobs/" + encodeURIComponent(id));
    if (answer.ok) details.set(id, await answer.json());
    else details.delete(id);
  } catch (e) {
    details.delete(id);
  }
  render(lastJobs);
}

async function refresh() {
  try {
    const [jobs, health] = await Promise.all([fetch("/api/jobs?limit=50"), fetch("/api/health")]);
    if (jobs.ok) {
      lastJobs = (await jobs.json()).jobs || [];
      render(lastJobs);
    }
    if (health.ok) {
      const h = await health.json();
      document.getElementById("health").textContent =
        h.queue_length + " queued, " + h.workers_busy + " of " + h.workers + " workers busy";
    }
  } catch (e) {
    document.getElementById("health").textContent = "service not reachable";
  }
}
refresh();
setInterval(refresh, 2000);
</script>
</body>
</html>
)html";

// Takes the text by value and edits that copy in place, so the caller's string is left unchanged.
// This lets calls be chained, each working on the previous call's result.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // Each search restarts at at + to.size(), just past the text that was inserted, not at at +
    // from.size(), so a replacement that itself contains the marker is not expanded again. For
    // example, "a@NONCE@b@NONCE@" with the nonce "ff12" first matches at 1 and becomes
    // "aff12b@NONCE@". The next search starts at 1 + 4 = 5 and finds the second marker at 6, which
    // gives "aff12bff12".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        // Replaces exactly from.size() characters at the match with the whole of to. The string
        // grows or shrinks by the difference in length, which is why the next search position is
        // taken from to.size() and not from.size().
        text.replace(at, from.size(), to);
    }
    // When from never occurs, the first find returns npos, the loop body never runs, and the copy
    // comes back unchanged.
    return text;
}

}  // namespace

// The nonce is substituted first, then the version, and each call returns a fresh string built
// from the same template. Every occurrence is replaced: the nonce in both the style and the script
// tag, and the version once in the page heading. Because only a nonce that appears on those tags
// works for their inline blocks, the value passed here must be the same one the service sends with
// the page.
std::string web_page(const std::string& nonce, const std::string& version) {
    // Both are the service's own: a hex nonce and the build's version number.
    return replace_all(replace_all(page_template, "@NONCE@", nonce), "@VERSION@", version);
}

}  // namespace web
