/*
 * Builds the front page as one HTML string from two raw literals: a body holding the page's
 * styles, the upload form, the filters and an empty job table, and a browser script that submits
 * jobs and fills that table. The script has one @VIDEO_ACCEPT@ mark, which is replaced with the
 * video types built from frame_names::video_extensions. list_page then passes the body and the
 * finished script, with the nonce and version, to page_html. In the browser, the script reloads
 * /api/jobs every two seconds. It keeps the filter and the page number in the address, and it
 * keeps the jobs submitted from this tab in sessionStorage.
 */
#include "pages/list_page.hpp"

#include <string_view>

#include "frame_names/file_kind.hpp"
#include "pages/page_parts.hpp"

namespace web {

namespace {

// The static part of the page. Its style tag carries @NONCE@, which is passed on to page_html
// unchanged. The c-* classes give the table's eight columns fixed widths, and the script's row()
// builds cells with the same classes; the script's colSpan of 8 on empty rows must match this
// column count. The two media queries hide the kind and duration columns first, then the tags,
// created and links columns. The .year and .seconds spans they hide are made by row(). The form's
// kind, files, check boxes and config inputs carry names, but the interval, rule and labels inputs
// have none. The script reads those three by id and appends them itself.
constexpr const char* list_body = R"html(
<style nonce="@NONCE@">
form#upload { display: grid; grid-template-columns: max-content minmax(0, 1fr); gap: .5rem 1rem; align-items: center;
              background: var(--panel); padding: 1rem; border-radius: 6px; }
form#upload select { justify-self: start; max-width: 100%; }
form#upload input[type=file] { max-width: 100%; }
form#upload .form-end { grid-column: 2; display: flex; gap: 1rem; align-items: center; flex-wrap: wrap; }
form#upload textarea { font: inherit; width: min(100%, 28rem); }
form#upload input#interval { width: 7rem; }
form#upload details { margin-top: .3rem; font-size: .9rem; }
form#upload details ul { margin: .3rem 0; padding-left: 1.2rem; }
#submit-state { flex: 1 1 20rem; }
#followed { display: grid; gap: .4rem; margin: .6rem 0 0; }
#followed:empty { display: none; }
.filters { display: flex; gap: .6rem 1rem; align-items: center; flex-wrap: wrap; margin-bottom: .6rem; }
.filters input[type=search] { width: 14rem; max-width: 100%; }
.filters input#filter-step { width: 10rem; }
.filters .pager { margin-left: auto; display: flex; gap: .5rem; align-items: center; }
#range { min-width: 6rem; text-align: right; }
/* The name takes what the other columns leave; they keep their widths from page to page. */
table.jobs { table-layout: fixed; font-size: .95rem; }
table.jobs th, table.jobs td { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
table.jobs .c-status { width: 7rem; }
table.jobs .c-tags { width: 12rem; }
table.jobs .c-kind { width: 8rem; }
table.jobs .c-created { width: 11.5rem; }
table.jobs .c-duration { width: 6rem; }
table.jobs .c-findings { width: 6.5rem; }
table.jobs .c-links { width: 7.5rem; }
table.jobs td.c-links a + a { margin-left: .6rem; }
table.jobs td.empty { text-align: center; color: var(--muted); padding: 1.5rem; white-space: normal; }
table.jobs td.c-created { font-variant-numeric: tabular-nums; }
table.jobs td.findings.some { color: var(--bad); font-weight: 700; }
table.jobs .badge { min-width: 0; max-width: 100%; overflow: hidden; text-overflow: ellipsis; vertical-align: middle; }
/* Half a screen: the input kind and duration fold away, the tags and times narrow. */
@media (max-width: 75rem) {
  table.jobs .c-kind, table.jobs .c-duration { display: none; }
  table.jobs .c-tags { width: 9rem; }
  table.jobs .c-created { width: 7.5rem; }
  table.jobs td.c-created .year, table.jobs td.c-created .seconds, table.jobs th.c-created .zone { display: none; }
}
/* A phone: status, name and findings; the rest is on the job's page. */
@media (max-width: 44rem) {
  table.jobs .c-tags, table.jobs .c-created, table.jobs .c-links { display: none; }
  table.jobs th, table.jobs td { padding-left: .3rem; padding-right: .3rem; }
  table.jobs td.c-name { white-space: normal; overflow-wrap: anywhere; }
  table.jobs .c-status { width: 6.5rem; }
  table.jobs .c-findings { width: 5.5rem; }
  form#upload { grid-template-columns: minmax(0, 1fr); gap: .3rem; padding: .7rem; }
  form#upload .form-end { grid-column: 1; }
  form#upload > label:not(:first-child) { margin-top: .4rem; }
  .filters .pager { margin-left: 0; }
}
.check-mark { display: inline-block; margin-right: .4rem; padding: 0 .4rem; border-radius: 4px; font-size: .75rem;
              font-weight: 600; color: var(--off); background: var(--off-bg); }
.check-mark.verdict-pass { color: var(--ok); background: var(--ok-bg); }
.check-mark.verdict-fail, .check-mark.verdict-extended_fail { color: var(--bad); background: var(--bad-bg); }
.check-mark.verdict-pass_with_warning { color: var(--run); background: var(--run-bg); }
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
  <label for="interval" class="frames-only">Frame interval</label>
  <span class="frames-only"><input id="interval" type="number" min="1" max="3600000" step="1" inputmode="numeric"
    aria-describedby="interval-help"> ms
    <span id="interval-help" class="muted">optional; the time between frames whose file names hold no time
    (a name like <code>shot_1700000000123.png</code> is read as its time in ms)</span></span>
  <label for="photosensitivity">Photosensitivity</label>
  <span><label><input id="photosensitivity" name="photosensitivity" type="checkbox" value="1">
    also check for flashing that can trigger seizures</label>, by
    <select id="photosensitivity-rule" aria-label="Rule of the photosensitivity check" aria-describedby="rule-help">
      <option value="wcag" selected>WCAG</option>
      <option value="broadcast">broadcast (ITU-R BT.1702)</option>
    </select>
    <span id="rule-help" class="muted">WCAG: more than three flashes in one second fail; broadcast: more than six
    transitions in one second fail, four to six warn, four a second kept up for more than 4 s fail as extended
    flashing</span></span>
  <label for="moving-flash">Moving content</label>
  <label><input id="moving-flash" name="moving_flash" type="checkbox" value="1">
    Flashes in moving content <span class="muted">(a photo of a scrolling feed drawn blank for a frame, a bar
    redrawn during a fling: <code>moving_content_flash</code>)</span></label>
  <label for="labels">Labels</label>
  <span><textarea id="labels" rows="2" aria-describedby="labels-help"
    placeholder="build=2024.05.1&#10;device=pixel-7"></textarea>
    <span id="labels-help" class="muted">optional; one <code>key=value</code> a line (keys: a-z, 0-9, _ . -)</span></span>
  <label for="config">Step configuration</label>
  <span><input id="config" name="config" type="file" accept=".json,application/json">
    <span class="muted">optional JSON object; without it the service's default applies</span>
    <details id="config-help"><summary>What a configuration switches on</summary>
    Without one, only flashes on still screens are looked for (<code>stable_*</code>). A configuration names the
    step and turns on the other kinds:
    <ul>
      <li><code>"operation_type": "normal_swipe"</code> or <code>"action_type": "side_swipe"</code>: flashes
        during a swipe (<code>motional_swipe_pure</code>); with <code>"scene_type": "PLAY_VIDEO"</code> as well,
        flashes in a playing video (<code>stable_video</code>);</li>
      <li><code>"operation_type": "follow_hand_swipe"</code> or <code>"swipe_type": "swipe_photo_scroll_bar"</code>:
        follow-hand flashes (<code>special_follow_hand_*</code>);</li>
      <li><code>"full_frame_flash": true</code>: whole-screen flashes, a white, black or inverted frame
        (<code>full_frame_flash</code>);</li>
      <li><code>"moving_flash": true</code>, as the box above: flashes inside moving content
        (<code>moving_content_flash</code>);</li>
      <li><code>"step_name"</code>: the step, shown in the list and grouped on the overview;
        <code>"is_lock_special"</code>, <code>"blurred_image_time_list"</code> and the thresholds of the README's
        glossary tune the rest.</li>
    </ul></details></span>
  <div class="form-end">
    <button id="submit" class="primary" type="submit">Analyse</button>
    <div id="submit-state" class="notice" role="status" aria-live="polite"></div>
  </div>
</form>
<div id="followed" aria-live="polite"></div>

<h2>Jobs</h2>
<div id="list-note" class="notice" role="status"></div>
<div class="filters">
  <label>Status <select id="filter-status">
    <option value="">all</option><option value="queued">queued</option><option value="running">running</option>
    <option value="done">done</option><option value="failed">failed</option><option value="cancelled">cancelled</option>
  </select></label>
  <label>Name <input id="filter-name" type="search" placeholder="part of a file name" maxlength="600"></label>
  <label>Labels <input id="filter-label" type="search" placeholder="build=1.2; device=x"
    title="key=value, several separated by ; (every one must match)"></label>
  <label>Step <input id="filter-step" type="search" placeholder="step name" maxlength="200"></label>
  <div class="pager">
    <span id="range" class="muted"></span>
    <button id="newer" type="button" disabled>&larr; Newer</button>
    <button id="older" type="button" disabled>Older &rarr;</button>
  </div>
</div>
<table class="jobs">
  <thead><tr><th class="c-status">Status</th><th class="c-name">Name</th><th class="c-tags">Step &middot; labels</th>
    <th class="c-kind">Input</th><th class="c-created" id="created-head">Created</th>
    <th class="c-duration num">Duration</th><th class="c-findings num">Findings</th><th class="c-links">Links</th></tr></thead>
  <tbody id="jobs"></tbody>
</table>
)html";

// Runs in the browser and uses el, callApi, showNotice and similar helpers that this file does not
// define. The view object is read from the address once and written back with replaceState, so
// reloading keeps the filter. refresh() numbers each request, and a reply to an older number is
// dropped, so a slow reply cannot overwrite a newer filter. If a page past the end comes back
// empty, it jumps to the last page. For example, with 45 jobs a request for page 5 gives
// floor(44/20) = 2, which shows jobs 41–45. render() skips redrawing when nothing has changed and
// no job is running.
constexpr const char* list_script = R"js(
const pageSize = 20;
const statuses = ["queued", "running", "done", "failed", "cancelled"];
const kind = document.getElementById("kind");
const files = document.getElementById("files");
const interval = document.getElementById("interval");
const form = document.getElementById("upload");
const submitButton = document.getElementById("submit");
const state = document.getElementById("submit-state");
const followedBox = document.getElementById("followed");
const listNote = document.getElementById("list-note");
const statusFilter = document.getElementById("filter-status");
const nameFilter = document.getElementById("filter-name");
const labelFilter = document.getElementById("filter-label");
const stepFilter = document.getElementById("filter-step");
const createdHead = document.getElementById("created-head");
createdHead.replaceChildren("Created", el("span", " (" + zoneName() + ")", "zone"));
createdHead.title = "Created (" + zoneName() + ")";

// The filter and page live in the address, so that reloading or going back keeps them.
const view = (() => {
  const q = new URLSearchParams(location.search);
  return { status: q.get("status") || "", name: q.get("name") || "", labels: q.getAll("label"),
           step: q.get("step_name") || "", page: Math.max(0, parseInt(q.get("page") || "0", 10) || 0) };
})();
// A status no job can have (an old or mistyped address) shows every job, and says so.
if (view.status && !statuses.includes(view.status)) {
  showNotice(listNote, "plain", ["Unknown status \u201c", userText(view.status), "\u201d in the address: showing all jobs."]);
  view.status = "";
  view.page = 0;
}
statusFilter.value = view.status;
nameFilter.value = markedText(view.name);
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
keepView();

// A job deleted on its page comes back here with a confirmation.
const deleted = sessionStorage.getItem("glimmerscan.deleted");
if (deleted !== null) {
  sessionStorage.removeItem("glimmerscan.deleted");
  showNotice(listNote, "ok", ["Deleted job ", userText(deleted), "."]);
}

function setKind() {
  const k = kind.value;
  files.multiple = k !== "video";
  files.webkitdirectory = k === "dir_folder";
  files.accept = k === "video" ? "@VIDEO_ACCEPT@" : (k === "dir_files" ? "image/*" : "");
  for (const e of form.querySelectorAll(".frames-only")) e.hidden = k === "video";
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

function jobLink(job, text) {
  const a = el("a");
  a.href = job.page || ("/jobs/" + encodeURIComponent(job.job_id));
  a.appendChild(text === undefined ? userText(job.name) : document.createTextNode(text));
  return a;
}

// The jobs submitted from this page (this tab), each announced until it is dismissed: while
// it waits or runs, then how it came out. A reload keeps them.
const followKey = "glimmerscan.followed";
function followedIds() {
  try { return JSON.parse(sessionStorage.getItem(followKey) || "[]"); } catch (e) { return []; }
}
function keepFollowed(ids) { sessionStorage.setItem(followKey, JSON.stringify(ids)); }
function noticeOf(id) {
  let box = followedBox.querySelector('[data-job-id="' + id + '"]');
  if (!box) {
    box = el("div", null, "notice");
    box.dataset.jobId = id;
    followedBox.prepend(box);
  }
  return box;
}
function dismiss(id) {
  keepFollowed(followedIds().filter((f) => f !== id));
  const box = followedBox.querySelector('[data-job-id="' + id + '"]');
  if (box) box.remove();
}
function announce(job) {
  if (!followedIds().includes(job.job_id)) return;  // dismissed while it was being fetched
  const box = noticeOf(job.job_id);
  box.dataset.status = job.status;
  const close = el("button", "Dismiss", "dismiss");
  close.type = "button";
  close.addEventListener("click", () => dismiss(job.job_id));
  if (!hasEnded(job)) {
    const doing = job.status === "running"
      ? "running" + (progressShare(job) !== null ? ", " + Math.floor(100 * progressShare(job)) + " %" : "")
      : "queued, " + placeText(queuePlace(job));
    showNotice(box, "info", [close, "Job ", jobLink(job), " is " + doing + ". ", jobLink(job, "Open its page")]);
    return;
  }
  const o = outcome(job);
  showNotice(box, o.kind, [close, "Job ", jobLink(job), " ", ...outcomeParts(job), ". ", jobLink(job, "Open its page")]);
  box.setAttribute("role", o.kind === "error" ? "alert" : "status");
}
async function showFollowed() {
  for (const id of followedIds()) {
    const box = followedBox.querySelector('[data-job-id="' + id + '"]');
    if (box && box.dataset.status && ["done", "failed", "cancelled"].includes(box.dataset.status)) continue;
    try {
      announce(await callApi("GET", "/api/jobs/" + encodeURIComponent(id)));
    } catch (e) {
      dismiss(id);  // deleted meanwhile
    }
  }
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
  if (kind.value !== "video" && interval.value.trim() !== "") data.append("frame_interval_ms", interval.value.trim());
  for (const f of files.files) data.append("files", f, uploadName(f));
  if (document.getElementById("photosensitivity").checked) {
    data.append("photosensitivity", "1");
    data.append("photosensitivity_rule", document.getElementById("photosensitivity-rule").value);
  }
  if (document.getElementById("moving-flash").checked) data.append("moving_flash", "1");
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
      clearNotice(state);
      keepFollowed([body.job_id].concat(followedIds().filter((f) => f !== body.job_id)));
      announce(body);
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
  const badge = statusBadge(job);
  const share = progressShare(job);
  const place = queuePlace(job);
  // A running job's badge fills up with its share.
  if (job.status === "running" && share !== null && !job.cancel_requested) {
    const percent = Math.floor(100 * share);
    badge.style.background = "linear-gradient(90deg, #f6cf7f " + percent + "%, var(--run-bg) " + percent + "%)";
    badge.dataset.share = String(share);
  }
  if (place !== null) badge.textContent += " #" + place;
  const status = cell(badge, "c-status");
  if (job.status === "failed" || job.status === "cancelled") status.title = isolated(job.error || job.stage);
  if (job.status === "running") {
    status.title = progressText(job.progress) + (share !== null ? ", " + Math.floor(100 * share) + " %" : "") +
                   (secondsLeft(job) !== null ? ", " + leftText(secondsLeft(job)) : "");
  }
  if (place !== null) status.title = placeText(place);
  tr.appendChild(status);
  const name = cell("", "name c-name");
  const check = job.photosensitivity;
  if (check) {
    // "PSE warning" and "PSE extended fail" keep the marker short.
    const word = check.verdict === "pass_with_warning" ? "warning" : check.verdict ? verdictText(check.verdict) : "\u2026";
    const mark = el("span", "PSE " + word, "check-mark verdict-" + (check.verdict || "pending"));
    mark.dataset.verdict = check.verdict || "";
    const broadcast = check.rule === "broadcast";
    mark.title = check.verdict
      ? "Photosensitivity check" + (broadcast ? " (broadcast rule)" : "") + ": " + verdictText(check.verdict) +
        "; most " + (broadcast ? "transitions" : "flashes") + " in one second: " + check.general_max_per_second +
        " general, " + check.red_max_per_second + " red (limit " + (check.limit || 3) + ")" +
        (broadcast && check.windows ? "; windows: " + check.windows.warning + " warning, " + check.windows.extended +
                                      " extended, " + check.windows.failing + " failing" : "")
      : "Photosensitivity check asked for" + (broadcast ? " (broadcast rule)" : "");
    name.appendChild(mark);
  }
  name.appendChild(jobLink(job));
  name.title = isolated(job.name);
  tr.appendChild(name);
  const tags = cell("", "tags c-tags");
  if (job.step_name) {
    const step = el("span", null, "tag step");
    step.appendChild(userText(job.step_name));
    tags.appendChild(step);
  }
  tags.append(...labelTags(job.labels));
  tags.title = isolated([job.step_name].concat(Object.keys(job.labels || {}).sort().map((k) => k + "=" + job.labels[k]))
                          .filter((t) => t).join(" \u00b7 "));
  tr.appendChild(tags);
  tr.appendChild(cell(kindText(job.input_kind) + (job.upload_count > 1 ? " \u00b7 " + job.upload_count : ""), "c-kind"));
  // On half a screen the year and the seconds fold away: "05-01 14:03".
  const created = cell("", "c-created");
  const time = localTime(job.created);
  if (/^\d{4}-/.test(time)) {
    created.append(el("span", time.slice(0, 5), "year"), time.slice(5, 16), el("span", time.slice(16), "seconds"));
  } else {
    created.textContent = time;
  }
  created.title = time;
  tr.appendChild(created);
  tr.appendChild(cell(durationText(jobDuration(job)), "num c-duration"));
  const count = job.status === "done" && typeof job.findings_count === "number" ? job.findings_count : null;
  tr.appendChild(cell(count === null ? "\u2013" : String(count), "num findings c-findings" + (count > 0 ? " some" : "")));
  const links = cell("", "c-links");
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
  } catch (e) {
    if (mine === generation) {
      const body = document.getElementById("jobs");
      const tr = el("tr");
      const td = cell("", "empty");
      td.colSpan = 8;
      td.appendChild(el("span", "The jobs cannot be shown: " + e.message, "notice notice-error"));
      tr.appendChild(td);
      body.replaceChildren(tr);
      document.getElementById("range").textContent = "";
      document.getElementById("newer").disabled = true;
      document.getElementById("older").disabled = true;
      drawn = "";
    }
  }
  showFollowed();
  showHealth();
}

statusFilter.addEventListener("change", () => {
  view.status = statusFilter.value; view.page = 0; clearNotice(listNote); keepView(); refresh();
});
let typing = null;
nameFilter.addEventListener("input", () => {
  clearTimeout(typing);
  typing = setTimeout(() => { view.name = unmarkedText(nameFilter.value.trim()); view.page = 0; keepView(); refresh(); }, 250);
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
    // Copies the literal into a std::string so it can be edited. The constexpr text itself never
    // changes, so every call starts again from a script that still holds the mark.
    std::string script = list_script;
    // Must match the mark in setKind exactly. setKind uses the filled-in value as files.accept
    // when "a video" is the chosen input.
    const std::string mark = "@VIDEO_ACCEPT@";
    // Replaces only the first occurrence, and the script holds the mark once. If the mark were
    // missing, find would return npos and std::string::replace would throw std::out_of_range, so
    // the mark and this text must change together.
    script.replace(script.find(mark), mark.size(), accept);
    return script;
}

}  // namespace

// Builds the page again on every call, including the accept list and the script copy. Nothing is
// cached between requests, so each call gets the nonce and version it is given.
std::string list_page(const std::string& nonce, const std::string& version) {
    // Only the script has been changed in this file. The body goes into PageContent as written,
    // with its @NONCE@ mark still in place, and the nonce and version are passed to page_html as
    // received.
    return page_html(nonce, version, PageContent{"glimmerscan-web", list_body, script_with_video_accept()});
}

}  // namespace web
