#include "pages/list_page.hpp"

#include <string_view>

#include "frame_names/file_kind.hpp"
#include "pages/page_parts.hpp"

namespace web {

namespace {

constexpr const char* list_body = R"html(
<style nonce="@NONCE@">
form#upload { display: grid; grid-template-columns: max-content 1fr; gap: .5rem 1rem; align-items: center;
              background: var(--panel); padding: 1rem; border-radius: 6px; }
form#upload select { justify-self: start; }
form#upload .form-end { grid-column: 2; display: flex; gap: 1rem; align-items: center; flex-wrap: wrap; }
#submit-state { flex: 1 1 20rem; }
.filters { display: flex; gap: .6rem 1rem; align-items: center; flex-wrap: wrap; margin-bottom: .6rem; }
.filters input[type=search] { width: 16rem; }
.filters .pager { margin-left: auto; display: flex; gap: .5rem; align-items: center; }
#range { min-width: 9rem; text-align: right; }
table.jobs { table-layout: fixed; }
table.jobs td { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
table.jobs col.c-status { width: 7.5rem; }
table.jobs col.c-kind { width: 7.5rem; }
table.jobs col.c-created { width: 11.5rem; }
table.jobs col.c-duration { width: 6.5rem; }
table.jobs col.c-findings { width: 5.5rem; }
table.jobs col.c-links { width: 11.5rem; }
table.jobs col.c-tags { width: 16rem; }
.filters input#filter-label { width: 14rem; }
.filters input#filter-step { width: 10rem; }
form#upload textarea { font: inherit; width: min(100%, 28rem); }
table.jobs td.links a + a { margin-left: .6rem; }
table.jobs td.empty { text-align: center; color: var(--muted); padding: 1.5rem; white-space: normal; }
table.jobs td.created { font-variant-numeric: tabular-nums; }
.check-mark { display: inline-block; margin-right: .4rem; padding: 0 .4rem; border-radius: 4px; font-size: .75rem;
              font-weight: 600; color: var(--off); background: var(--off-bg); }
.check-mark.verdict-pass { color: var(--ok); background: var(--ok-bg); }
.check-mark.verdict-fail { color: var(--bad); background: var(--bad-bg); }
</style>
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
  <label for="photosensitivity">Photosensitivity</label>
  <label><input id="photosensitivity" name="photosensitivity" type="checkbox" value="1">
    also check for flashing that can trigger seizures <span class="muted">(more than three flashes in one second
    fail)</span></label>
  <label for="labels">Labels</label>
  <span><textarea id="labels" rows="2" aria-describedby="labels-help"
    placeholder="build=2024.05.1&#10;device=pixel-7"></textarea>
    <span id="labels-help" class="muted">optional; one <code>key=value</code> a line (keys: a-z, 0-9, _ . -)</span></span>
  <label for="config">Step configuration</label>
  <span><input id="config" name="config" type="file" accept=".json,application/json">
    <span class="muted">optional JSON; without it the service's default applies</span></span>
  <div class="form-end">
    <button id="submit" class="primary" type="submit">Analyse</button>
    <div id="submit-state" class="notice" role="status" aria-live="polite"></div>
  </div>
</form>

<h2>Jobs</h2>
<div class="filters">
  <label>Status <select id="filter-status">
    <option value="">all</option><option value="queued">queued</option><option value="running">running</option>
    <option value="done">done</option><option value="failed">failed</option><option value="cancelled">cancelled</option>
  </select></label>
  <label>Name <input id="filter-name" type="search" placeholder="part of a file name" maxlength="200"></label>
  <label>Labels <input id="filter-label" type="search" placeholder="build=1.2; device=x"
    title="key=value, several separated by ; (every one must match)"></label>
  <label>Step <input id="filter-step" type="search" placeholder="step name" maxlength="200"></label>
  <div class="pager">
    <span id="range" class="muted"></span>
    <button id="newer" type="button">&larr; Newer</button>
    <button id="older" type="button">Older &rarr;</button>
  </div>
</div>
<table class="jobs">
  <colgroup><col class="c-status"><col class="c-name"><col class="c-tags"><col class="c-kind"><col class="c-created">
    <col class="c-duration"><col class="c-findings"><col class="c-links"></colgroup>
  <thead><tr><th>Status</th><th>Name</th><th>Step &middot; labels</th><th>Input</th><th id="created-head">Created</th>
    <th class="num">Duration</th><th class="num">Findings</th><th>Links</th></tr></thead>
  <tbody id="jobs"></tbody>
</table>
)html";

constexpr const char* list_script = R"js(
const pageSize = 20;
const kind = document.getElementById("kind");
const files = document.getElementById("files");
const form = document.getElementById("upload");
const submitButton = document.getElementById("submit");
const state = document.getElementById("submit-state");
const statusFilter = document.getElementById("filter-status");
const nameFilter = document.getElementById("filter-name");
const labelFilter = document.getElementById("filter-label");
const stepFilter = document.getElementById("filter-step");
document.getElementById("created-head").textContent = "Created (" + zoneName() + ")";

// The filter and page live in the address, so that reloading or going back keeps them.
const view = (() => {
  const q = new URLSearchParams(location.search);
  return { status: q.get("status") || "", name: q.get("name") || "", labels: q.getAll("label"),
           step: q.get("step_name") || "", page: Math.max(0, parseInt(q.get("page") || "0", 10) || 0) };
})();
statusFilter.value = view.status;
nameFilter.value = view.name;
labelFilter.value = view.labels.join("; ");
stepFilter.value = view.step;
// The label filter's text: labels separated by ";".
function labelsOf(text) { return text.split(";").map((t) => t.trim()).filter((t) => t !== ""); }
function keepView() {
  const q = new URLSearchParams();
  if (view.status) q.set("status", view.status);
  if (view.name) q.set("name", view.name);
  for (const label of view.labels) q.append("label", label);
  if (view.step) q.set("step_name", view.step);
  if (view.page) q.set("page", String(view.page));
  const search = q.toString();
  history.replaceState(null, "", search ? "?" + search : location.pathname);
}

function setKind() {
  const k = kind.value;
  files.multiple = k !== "video";
  files.webkitdirectory = k === "dir_folder";
  files.accept = k === "video" ? "@VIDEO_ACCEPT@" : (k === "dir_files" ? "image/*" : "");
}
kind.addEventListener("change", setKind);
setKind();

// A folder's files are named relative to the chosen folder, as the command-line client does.
function uploadName(file) {
  if (kind.value !== "dir_folder" || !file.webkitRelativePath) return file.name;
  const slash = file.webkitRelativePath.indexOf("/");
  return slash < 0 ? file.webkitRelativePath : file.webkitRelativePath.slice(slash + 1);
}
function folderName() {
  const first = files.files[0];
  if (kind.value !== "dir_folder" || !first || !first.webkitRelativePath) return "";
  const slash = first.webkitRelativePath.indexOf("/");
  return slash < 0 ? "" : first.webkitRelativePath.slice(0, slash);
}

// The job submitted last from this page, followed until it ends.
let followed = null;
function jobLink(job, text) {
  const a = el("a");
  a.href = job.page || ("/jobs/" + encodeURIComponent(job.job_id));
  a.appendChild(text === undefined ? userText(job.name) : document.createTextNode(text));
  return a;
}
function showFollowed(job) {
  if (!job || job.status === "done" || job.status === "failed" || job.status === "cancelled") {
    followed = null;
    clearNotice(state);
    return;
  }
  followed = job;
  showNotice(state, "info", ["Job ", jobLink(job), " is " + (job.status === "running" ? "running" : "queued") + ". ",
                             jobLink(job, "Open its page")]);
}

let submitting = false;
form.addEventListener("submit", (event) => {
  event.preventDefault();
  // One job per submission: a second click while the first is on its way does nothing.
  if (submitting) return;
  if (!files.files.length) {
    showNotice(state, "error", ["Choose the files to analyse first."]);
    return;
  }
  submitting = true;
  submitButton.disabled = true;
  const data = new FormData();
  data.append("input_kind", kind.value);
  if (folderName()) data.append("name", folderName());
  for (const f of files.files) data.append("files", f, uploadName(f));
  if (document.getElementById("photosensitivity").checked) data.append("photosensitivity", "1");
  const config = document.getElementById("config").files[0];
  if (config) data.append("config", config, config.name);
  for (const line of document.getElementById("labels").value.split("\n")) {
    if (line.trim() !== "") data.append("label", line.trim());
  }
  const request = new XMLHttpRequest();
  request.open("POST", "/api/jobs");
  request.responseType = "json";
  request.upload.onprogress = (e) => {
    if (e.lengthComputable) showNotice(state, "info", ["Uploading \u2026 " + Math.round(100 * e.loaded / e.total) + " %"]);
  };
  request.onload = () => {
    const body = request.response || {};
    if (request.status >= 200 && request.status < 300) {
      form.reset();
      setKind();
      showFollowed(body);
      refresh();
    } else {
      showNotice(state, "error", ["Not submitted: ", userText(body.error || ("the service answered " + request.status))]);
    }
  };
  request.onerror = () => { showNotice(state, "error", ["Not submitted: the service did not answer."]); };
  request.onloadend = () => { submitting = false; submitButton.disabled = false; };
  showNotice(state, "info", ["Uploading \u2026"]);
  request.send(data);
});

function cell(content, cls) {
  const td = el("td", null, cls);
  if (content instanceof Node) td.appendChild(content); else td.textContent = content;
  return td;
}

function row(job) {
  const tr = el("tr");
  tr.dataset.jobId = job.job_id;
  tr.dataset.status = job.status;
  const badge = cell(statusBadge(job));
  if (job.status === "failed" || job.status === "cancelled") badge.title = isolated(job.stage);
  if (job.status === "running") badge.title = progressText(job.progress);
  tr.appendChild(badge);
  const name = cell("", "name");
  const check = job.photosensitivity;
  if (check) {
    const mark = el("span", "PSE " + (check.verdict || "\u2026"), "check-mark verdict-" + (check.verdict || "pending"));
    mark.dataset.verdict = check.verdict || "";
    mark.title = check.verdict
      ? "Photosensitivity check: " + check.verdict + ", at most " + check.general_max_per_second + " general and " +
        check.red_max_per_second + " red flashes in one second"
      : "Photosensitivity check asked for";
    name.appendChild(mark);
  }
  name.appendChild(jobLink(job));
  name.title = isolated(job.name);
  tr.appendChild(name);
  const tags = cell("", "tags");
  if (job.step_name) {
    const step = el("span", null, "tag step");
    step.appendChild(userText(job.step_name));
    tags.appendChild(step);
  }
  tags.append(...labelTags(job.labels));
  tags.title = isolated([job.step_name].concat(Object.keys(job.labels || {}).sort().map((k) => k + "=" + job.labels[k]))
                          .filter((t) => t).join(" \u00b7 "));
  tr.appendChild(tags);
  tr.appendChild(cell(kindText(job.input_kind) + (job.upload_count > 1 ? " \u00b7 " + job.upload_count : "")));
  tr.appendChild(cell(localTime(job.created), "created"));
  tr.appendChild(cell(durationText(jobDuration(job)), "num"));
  tr.appendChild(cell(job.status === "done" && job.findings_count !== null && job.findings_count !== undefined
                      ? String(job.findings_count) : "\u2013", "num findings"));
  const links = cell("", "links");
  links.appendChild(jobLink(job, "Details"));
  if (job.report) {
    const a = el("a", "Report");
    a.href = job.report;
    a.target = "_blank";
    a.rel = "noopener";
    links.appendChild(a);
  }
  if (job.result_file) {
    const a = el("a", "JSON");
    a.href = job.result_file;
    a.setAttribute("download", "");
    links.appendChild(a);
  }
  tr.appendChild(links);
  return tr;
}

let drawn = "";
function render(page) {
  // Drawn anew only when something shows differently: a running job's time goes on.
  const signature = JSON.stringify([page, view]);
  if (signature === drawn && !page.jobs.some((j) => j.status === "running")) return;
  drawn = signature;
  const body = document.getElementById("jobs");
  const rows = page.jobs.map(row);
  if (rows.length === 0) {
    const tr = el("tr");
    const filtered = view.status || view.name || view.labels.length || view.step;
    const td = cell(filtered ? "No jobs match this filter." : "No jobs yet \u2013 submit a recording above.", "empty");
    td.colSpan = 8;
    tr.appendChild(td);
    rows.push(tr);
  }
  body.replaceChildren(...rows);
  const first = page.total === 0 ? 0 : page.offset + 1;
  const last = page.offset + page.jobs.length;
  document.getElementById("range").textContent = page.total === 0 ? "" : first + "\u2013" + last + " of " + page.total;
  document.getElementById("newer").disabled = view.page === 0;
  document.getElementById("older").disabled = last >= page.total;
}

let generation = 0;
async function refresh() {
  const mine = ++generation;
  const q = new URLSearchParams({ limit: String(pageSize), offset: String(view.page * pageSize) });
  if (view.status) q.set("status", view.status);
  if (view.name) q.set("name", view.name);
  for (const label of view.labels) q.append("label", label);
  if (view.step) q.set("step_name", view.step);
  try {
    const page = await callApi("GET", "/api/jobs?" + q.toString());
    if (mine !== generation) return;  // a newer filter was asked for meanwhile
    if (page.jobs.length === 0 && view.page > 0 && page.total > 0) {
      view.page = Math.floor((page.total - 1) / pageSize);
      keepView();
      return refresh();
    }
    render(page);
    if (followed) showFollowed(await callApi("GET", "/api/jobs/" + encodeURIComponent(followed.job_id)).catch(() => null));
  } catch (e) {
    if (mine === generation) {
      const body = document.getElementById("jobs");
      const tr = el("tr");
      const td = cell("", "empty");
      td.colSpan = 8;
      td.appendChild(el("span", "The jobs cannot be shown: " + e.message, "notice notice-error"));
      tr.appendChild(td);
      body.replaceChildren(tr);
      drawn = "";
    }
  }
  showHealth();
}

statusFilter.addEventListener("change", () => { view.status = statusFilter.value; view.page = 0; keepView(); refresh(); });
let typing = null;
nameFilter.addEventListener("input", () => {
  clearTimeout(typing);
  typing = setTimeout(() => { view.name = nameFilter.value.trim(); view.page = 0; keepView(); refresh(); }, 250);
});
labelFilter.addEventListener("change", () => { view.labels = labelsOf(labelFilter.value); view.page = 0; keepView(); refresh(); });
stepFilter.addEventListener("change", () => { view.step = stepFilter.value.trim(); view.page = 0; keepView(); refresh(); });
document.getElementById("newer").addEventListener("click", () => { view.page = Math.max(0, view.page - 1); keepView(); refresh(); });
document.getElementById("older").addEventListener("click", () => { view.page += 1; keepView(); refresh(); });
refresh();
setInterval(refresh, 2000);
)js";

// The file chooser offers for a video the names the analyzer takes as a recording.
std::string script_with_video_accept() {
    std::string accept = "video/*";
    for (const std::string_view ext : frame_names::video_extensions) {
        accept += ',';
        accept += ext;
    }
    std::string script = list_script;
    const std::string mark = "@VIDEO_ACCEPT@";
    script.replace(script.find(mark), mark.size(), accept);
    return script;
}

}  // namespace

std::string list_page(const std::string& nonce, const std::string& version) {
    return page_html(nonce, version, PageContent{"glimmerscan-web", list_body, script_with_video_accept()});
}

}  // namespace web
