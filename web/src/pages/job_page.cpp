/*
 * Builds the HTML of one job's page from fixed pieces: markup with its styles, a script, and a
 * fallback body and script for a job that is not there. The script polls the job's API record once
 * a second until the job has ended. From each answer it redraws status, progress, outcome,
 * photosensitivity check, facts, configuration, findings and uploads, and it sends cancel, rerun
 * and delete requests. The only value written into the markup here is the job id, in the main
 * element's data-job-id, where the script reads it. Either result goes through page_html with the
 * nonce and version.
 */
#include "pages/job_page.hpp"

#include "pages/page_parts.hpp"

namespace web {

namespace {

// Every element the script fills has an id and starts empty, hidden or showing an ellipsis until
// the first answer. The "[hidden] { display: none; }" rules matter because an author display such
// as flex would otherwise outweigh the hidden attribute and keep the element shown. The check box
// gets the class "verdict-" plus the verdict, so the four verdict classes must match pass, fail,
// pass_with_warning and extended_fail. Cells marked "wide" vanish below 44rem. Deleting takes two
// clicks, since Delete only shows confirm-delete. @NONCE@ passes through job_page unchanged; only
// @JOB_ID@ is replaced.
constexpr const char* job_body = R"html(
<style nonce="@NONCE@">
nav.back { margin: .6rem 0 .2rem; }
.job-title { display: flex; gap: .8rem; align-items: center; flex-wrap: wrap; margin: .4rem 0 .2rem; }
.job-title h1 { margin: 0; overflow-wrap: anywhere; min-width: 0; }
#job-line { overflow-wrap: anywhere; }
#outcome { margin: .8rem 0; font-size: 1.05rem; white-space: pre-wrap; overflow-wrap: anywhere; }
.facts { display: grid; grid-template-columns: repeat(auto-fill, minmax(11rem, 1fr)); gap: .6rem 1.5rem;
         background: var(--panel); border-radius: 6px; padding: .8rem 1rem; margin: .8rem 0; }
.facts dt { font-size: .8rem; color: var(--muted); }
.facts dd { margin: 0; font-variant-numeric: tabular-nums; overflow-wrap: anywhere; }
#progress-box { margin: .8rem 0; }
#progress-box progress { width: 100%; height: 1rem; }
#progress-box progress[hidden] { display: none; }
.progress-line { display: flex; justify-content: space-between; flex-wrap: wrap; gap: 0 1rem; font-size: .95rem;
                 margin-bottom: .2rem; }
.actions { display: flex; gap: .6rem; align-items: center; flex-wrap: wrap; margin: .8rem 0; }
.actions .links { margin-left: auto; display: flex; flex-wrap: wrap; gap: .3rem 1rem; }
#confirm-delete { display: flex; gap: .6rem; align-items: center; flex-wrap: wrap; padding: .5rem .7rem;
                  border: 1px solid #f3c3be; border-radius: 6px; background: var(--bad-bg); margin: .4rem 0; }
#confirm-delete[hidden] { display: none; }
/* The findings are what the page is for: full size and colour, numbers to the right. */
.table-box { overflow-x: auto; }
table.findings { font-size: 1rem; }
table.findings th { white-space: nowrap; }
table.findings td { color: var(--ink); }
table.findings td.type { font-weight: 600; }
table.findings td.frame { overflow-wrap: anywhere; font-size: .9rem; }
#findings-none { font-size: 1rem; color: var(--ink); }
@media (max-width: 44rem) { table.findings .wide { display: none; } table.findings { font-size: .95rem; } }
.check { display: flex; gap: .8rem 2rem; align-items: center; flex-wrap: wrap; padding: .8rem 1rem; margin: .8rem 0;
         border-radius: 6px; background: var(--panel); border-left: 6px solid var(--off); }
.check.verdict-pass { border-left-color: var(--ok); }
.check.verdict-fail, .check.verdict-extended_fail { border-left-color: var(--bad); }
.check.verdict-pass_with_warning { border-left-color: var(--run); }
.check .badge { font-size: 1rem; min-width: 5rem; padding: .2rem .8rem; }
.check dl { display: flex; gap: .4rem 2rem; flex-wrap: wrap; margin: 0; }
.check dt { font-size: .8rem; color: var(--muted); }
.check dd { margin: 0; font-variant-numeric: tabular-nums; }
.check dd.over { color: var(--bad); font-weight: 600; }
.check .links { margin-left: auto; display: flex; gap: 1rem; }
#config-box pre { background: var(--panel); border-radius: 6px; padding: .7rem 1rem; margin: .4rem 0; max-height: 20rem;
                  overflow: auto; font-size: .85rem; white-space: pre-wrap; overflow-wrap: anywhere; }
ol.uploads { max-height: 16rem; overflow: auto; font-size: .9rem; overflow-wrap: anywhere; }
</style>
<nav class="back"><a href="/">&larr; All jobs</a></nav>
<main id="job" data-job-id="@JOB_ID@">
  <div class="job-title"><h1 id="job-name">&hellip;</h1><span id="job-status"></span></div>
  <div class="muted" id="job-line"></div>
  <div id="outcome" class="notice" role="status"></div>
  <div id="times-note" class="notice notice-plain" hidden></div>
  <div id="progress-box" hidden>
    <div class="progress-line"><span id="progress-text"></span><span id="progress-count"></span></div>
    <progress id="progress-bar"></progress>
  </div>
  <div class="actions">
    <button id="cancel" type="button" class="danger" hidden>Cancel</button>
    <button id="rerun" type="button" hidden>Run again</button>
    <button id="delete" type="button" class="danger" hidden>Delete</button>
    <span class="links"><a id="report-link" target="_blank" rel="noopener" hidden>Visual report</a>
      <a id="result-link" download hidden>Download result (JSON)</a></span>
  </div>
  <div id="confirm-delete" hidden>
    <span>Delete this job with its uploads and its report? This cannot be undone.</span>
    <button id="confirm-delete-yes" type="button" class="danger primary">Delete</button>
    <button id="confirm-delete-no" type="button">Keep it</button>
  </div>
  <div id="action-state" class="notice" role="status"></div>
  <h2 id="findings-head">Findings</h2>
  <div id="findings" class="muted">&hellip;</div>
  <section id="check-section" hidden>
    <h2>Photosensitivity</h2>
    <div id="check" class="check">
      <span id="check-verdict"></span>
      <dl id="check-counts"></dl>
      <span class="links"><a id="check-report-link" target="_blank" rel="noopener" hidden>In the report</a>
        <a id="check-file-link" download>Download check (JSON)</a></span>
    </div>
  </section>
  <dl class="facts" id="facts"></dl>
  <section id="config-box">
    <h2>Configuration</h2>
    <div id="config-line"></div>
    <pre id="config-text" hidden></pre>
  </section>
  <h2 id="uploads-head">Uploads</h2>
  <ol id="uploads" class="uploads"></ol>
</main>
)html";

// Shown for an empty job id: it keeps the back link but holds none of the ids job_script looks up,
// which is why it is paired with missing_script instead.
constexpr const char* missing_body = R"html(
<nav class="back"><a href="/">&larr; All jobs</a></nav>
<main id="job" data-job-id="">
  <h1>No such job</h1>
  <p class="muted">It may have been deleted, or removed after the days the service keeps jobs.</p>
</main>
)html";

// Each poll redraws from the whole record, and the parts that would otherwise be rebuilt every
// second are guarded. The findings table is drawn once after "done" (dataset.drawn), the upload
// list only when its length changes, and the configuration and note text only when it differs. The
// bar has 1000 steps: a share of 0.4567 gives value 457 and "45 %". A count above check.limit, or
// above 3 without one, is marked "over": general 5 reads "5 in one second, limit 3". act() lets
// one request run at a time through `busy`, redrawing before and after so the buttons are disabled
// meanwhile; a failed request returns null.
constexpr const char* job_script = R"js(
const jobId = document.getElementById("job").dataset.jobId;
const actionState = document.getElementById("action-state");
let current = null;
let busy = false;

function fact(list, label, value) {
  const wrap = el("div");
  wrap.appendChild(el("dt", label));
  const dd = el("dd");
  if (value instanceof Node) dd.appendChild(value); else dd.textContent = value;
  wrap.appendChild(dd);
  list.appendChild(wrap);
}

// Each row leads to the finding's own section in the report.
function findingsTable(job) {
  const result = job.result;
  const list = (result && Array.isArray(result.findings)) ? result.findings : [];
  if (list.length === 0) {
    const none = el("div", "No findings.");
    none.id = "findings-none";
    return none;
  }
  const table = el("table", null, "findings");
  const head = table.createTHead().insertRow();
  const columns = [["#", "num"], ["Type", ""], ["Scene", ""], ["Start (ms)", "num"], ["End (ms)", "num wide"],
                   ["Duration (ms)", "num"], ["Frames", "num"], ["First frame", "wide"], ["Last frame", "wide"]];
  for (const [h, cls] of columns) head.appendChild(el("th", h, cls));
  const body = table.createTBody();
  list.forEach((f, i) => {
    const row = body.insertRow();
    row.dataset.finding = String(i + 1);
    const link = (text) => {
      if (!job.report) return document.createTextNode(text);
      const a = el("a", text);
      a.href = job.report + "#finding-" + (i + 1);
      a.target = "_blank";
      a.rel = "noopener";
      return a;
    };
    const number = el("td", null, "num");
    number.appendChild(link(String(i + 1)));
    row.appendChild(number);
    const type = el("td", null, "type");
    type.appendChild(link(f.flash_type));
    row.appendChild(type);
    row.appendChild(el("td", f.scene));
    row.appendChild(el("td", f.video_start_time_ms, "num"));
    row.appendChild(el("td", f.video_end_time_ms, "num wide"));
    row.appendChild(el("td", f.during_time_ms, "num"));
    row.appendChild(el("td", f.start_frame + "\u2013" + f.end_frame, "num"));
    for (const name of [f.path_start, f.path_end]) {
      const td = el("td", null, "frame wide");
      td.appendChild(userText(name));
      row.appendChild(td);
    }
  });
  const box = el("div", null, "table-box");
  box.appendChild(table);
  return box;
}

// The rule's name and what it counts.
function ruleText(check) { return check.rule === "broadcast" ? "broadcast (ITU-R BT.1702)" : "WCAG"; }
function counted(check) { return check.rule === "broadcast" ? "transitions" : "flashes"; }

function checkFact(job) {
  const check = job.photosensitivity;
  if (!check) return "not asked";
  if (check.verdict) return verdictText(check.verdict) + ", by " + ruleText(check);
  return hasEnded(job) ? "no verdict: the analysis did not finish" : "asked; the verdict comes with the result";
}

function showCheck(job) {
  const check = job.photosensitivity;
  const section = document.getElementById("check-section");
  section.hidden = !(check && check.verdict);
  if (section.hidden) return;
  const box = document.getElementById("check");
  box.className = "check verdict-" + check.verdict;
  const kind = verdictKind(check.verdict);
  const badge = el("span", verdictText(check.verdict),
                   "badge badge-" + (kind === "ok" ? "done" : kind === "warn" ? "running" : "failed"));
  badge.dataset.verdict = check.verdict;
  document.getElementById("check-verdict").replaceChildren(badge);
  const counts = document.getElementById("check-counts");
  counts.replaceChildren();
  const term = (label, text, cls) => {
    const wrap = el("div");
    wrap.appendChild(el("dt", label));
    wrap.appendChild(el("dd", text, cls || ""));
    counts.appendChild(wrap);
  };
  // More flashes (transitions) than this in one second fail the check.
  const most = check.limit || 3;
  const what = counted(check);
  for (const [label, n] of [["General " + what, check.general_max_per_second], ["Red " + what, check.red_max_per_second]]) {
    term(label, n + " in one second" + (n > most ? ", limit " + most : ""), n > most ? "over" : "");
  }
  term("Limit", most + " in any one second, by " + ruleText(check));
  const windows = check.windows;
  if (check.rule === "broadcast" && windows) {
    const count = (n, band) => (n === null || n === undefined ? "?" : n) + " " + band;
    term("Windows", [count(windows.warning, "warning"), count(windows.extended, "extended"),
                     count(windows.failing, "failing")].join(", "),
         windows.failing || windows.extended ? "over" : "");
  }
  document.getElementById("check-file-link").href = check.file;
  const inReport = document.getElementById("check-report-link");
  inReport.hidden = !job.report;
  if (job.report) inReport.href = job.report + "#photosensitivity";
}

function showProgress(job) {
  const box = document.getElementById("progress-box");
  box.hidden = hasEnded(job);
  if (box.hidden) return;
  const bar = document.getElementById("progress-bar");
  const text = document.getElementById("progress-text");
  const count = document.getElementById("progress-count");
  if (job.status === "queued") {
    // Waiting is not working: no bar, only its place.
    text.textContent = "Queued: " + placeText(queuePlace(job)) + ".";
    count.textContent = "";
    bar.hidden = true;
    return;
  }
  bar.hidden = false;
  const share = progressShare(job);
  text.textContent = job.cancel_requested ? "cancelling \u2026" : progressText(job.progress);
  count.textContent = share === null ? "" : Math.floor(100 * share) + " %" +
    (secondsLeft(job) !== null && share < 1 ? " \u00b7 " + leftText(secondsLeft(job)) : "");
  if (share === null) { bar.removeAttribute("value"); } else { bar.max = 1000; bar.value = Math.round(1000 * share); }
  bar.dataset.share = share === null ? "" : String(share);
}

function showConfig(job) {
  const line = document.getElementById("config-line");
  const text = document.getElementById("config-text");
  if (!job.config_file && (job.config === null || job.config === undefined)) {
    line.replaceChildren(el("span", "None: the analyzer's defaults (flashes on still screens only).", "muted"));
    text.hidden = true;
    return;
  }
  const parts = [];
  if (job.step_name) { parts.push("Step "); parts.push(userText(job.step_name)); parts.push(" \u00b7 "); }
  if (job.config_file) {
    const a = el("a", "Download (JSON)");
    a.id = "config-link";
    a.href = job.config_file;
    a.setAttribute("download", "");
    parts.push(a);
  }
  line.replaceChildren(...parts.map((p) => (typeof p === "string" ? document.createTextNode(p) : p)));
  if (job.config !== null && job.config !== undefined) {
    // JSON escapes control characters in strings; the ones it keeps as they are get marks.
    const shown = JSON.stringify(job.config, null, 2).split("\n").map(markedText).join("\n");
    if (text.textContent !== shown) text.textContent = shown;
    text.hidden = false;
  }
}

function showJob(job) {
  current = job;
  document.title = isolated(job.name) + " \u00b7 glimmerscan-web";
  document.getElementById("job-name").replaceChildren(userText(job.name));
  document.getElementById("job-status").replaceChildren(statusBadge(job));
  document.getElementById("job-line").textContent =
    kindText(job.input_kind) + " \u00b7 " + job.upload_count + (job.upload_count === 1 ? " file" : " files") +
    " \u00b7 job " + job.job_id;

  showProgress(job);
  // A sequence's frames timed by the numbers in their names: say so, once.
  const note = document.getElementById("times-note");
  note.hidden = !job.frame_times_note;
  if (job.frame_times_note && note.textContent !== "Note: " + job.frame_times_note) {
    note.textContent = "Note: " + job.frame_times_note;
  }
  const box = document.getElementById("outcome");
  if (hasEnded(job)) {
    const o = outcome(job);
    showNotice(box, o.kind, outcomeParts(job));
    box.dataset.status = job.status;
  } else {
    clearNotice(box);
  }

  const facts = document.getElementById("facts");
  facts.replaceChildren();
  fact(facts, "Status", job.status === "running" && job.cancel_requested ? "running, cancelling" : job.status);
  fact(facts, "Findings", job.status === "done" ? String(job.findings_count ?? "\u2013") : "\u2013");
  fact(facts, "Photosensitivity check", checkFact(job));
  fact(facts, "Moving content", job.moving_flash ? "flashes looked for" : "not looked for");
  const step = el("span");
  step.appendChild(userText(job.step_name || "\u2013"));
  fact(facts, "Step name", step);
  fact(facts, "Attempts", String(job.attempts));
  fact(facts, "Created", localTime(job.created));
  fact(facts, "Started", localTime(job.started));
  fact(facts, "Finished", localTime(job.finished));
  fact(facts, "Duration", durationText(jobDuration(job)));
  const labels = el("span", null, "labels");
  labels.id = "job-labels";
  const tags = labelTags(job.labels);
  if (tags.length) labels.append(...tags); else labels.textContent = "none";
  fact(facts, "Labels", labels);
  if (job.input_kind !== "video") {
    fact(facts, "Frame interval", typeof job.frame_interval_ms === "number" ? job.frame_interval_ms + " ms" : "from the file names");
  }
  fact(facts, "Times in", zoneName());
  if (job.rerun_of) {
    const a = el("a", "job " + job.rerun_of.slice(0, 8));
    a.href = "/jobs/" + encodeURIComponent(job.rerun_of);
    fact(facts, "Run again of", a);
  }

  const over = hasEnded(job);
  document.getElementById("cancel").hidden = over || job.cancel_requested;
  document.getElementById("rerun").hidden = !over;
  document.getElementById("delete").hidden = job.status === "running";
  for (const id of ["cancel", "rerun", "delete"]) document.getElementById(id).disabled = busy;
  const report = document.getElementById("report-link");
  report.hidden = !job.report;
  if (job.report) report.href = job.report;
  const resultLink = document.getElementById("result-link");
  resultLink.hidden = !job.result_file;
  if (job.result_file) resultLink.href = job.result_file;

  showCheck(job);
  showConfig(job);

  const findings = document.getElementById("findings");
  const count = job.status === "done" && typeof job.findings_count === "number" ? " (" + job.findings_count + ")" : "";
  document.getElementById("findings-head").textContent = "Findings" + count;
  if (job.status === "done") {
    if (!findings.dataset.drawn) findings.replaceChildren(findingsTable(job));
    findings.dataset.drawn = "1";
    findings.className = "";
  } else {
    findings.replaceChildren(el("span", over ? "None: the analysis did not finish." : "Not yet: the analysis has not finished.", "muted"));
  }

  document.getElementById("uploads-head").textContent = "Uploads (" + job.upload_count + ")";
  const uploads = document.getElementById("uploads");
  if (uploads.childElementCount !== job.uploads.length) {
    uploads.replaceChildren(...job.uploads.map((n) => { const li = el("li"); li.appendChild(userText(n)); return li; }));
  }
}

async function load() {
  try {
    const job = await callApi("GET", "/api/jobs/" + encodeURIComponent(jobId));
    showJob(job);
    return job;
  } catch (e) {
    showNotice(actionState, "error", ["The job cannot be shown: ", userText(e.message)]);
    return null;
  } finally {
    showHealth();
  }
}

async function act(what, method, url) {
  if (busy) return null;
  busy = true;
  if (current) showJob(current);
  showNotice(actionState, "info", [what + " \u2026"]);
  try {
    const answer = await callApi(method, url);
    clearNotice(actionState);
    return answer;
  } catch (e) {
    showNotice(actionState, "error", [what + " did not work: ", userText(e.message)]);
    return null;
  } finally {
    busy = false;
    if (current) showJob(current);
  }
}

const base = "/api/jobs/" + encodeURIComponent(jobId);
document.getElementById("cancel").addEventListener("click", async () => {
  if (await act("Cancelling", "POST", base + "/cancel")) load();
});
document.getElementById("rerun").addEventListener("click", async () => {
  const job = await act("Starting a new run", "POST", base + "/rerun");
  if (job) location.href = job.page;
});
const confirmBox = document.getElementById("confirm-delete");
document.getElementById("delete").addEventListener("click", () => { confirmBox.hidden = false; });
document.getElementById("confirm-delete-no").addEventListener("click", () => { confirmBox.hidden = true; });
document.getElementById("confirm-delete-yes").addEventListener("click", async () => {
  confirmBox.hidden = true;
  if (await act("Deleting", "DELETE", base)) {
    // The list confirms it.
    sessionStorage.setItem("glimmerscan.deleted", current ? current.name : jobId);
    location.href = "/";
  }
});

// Followed every second until it has ended.
async function follow() {
  const job = await load();
  if (!job || !hasEnded(job)) setTimeout(follow, 1000);
}
follow();
)js";

// The missing page has no job to load or follow, so it only calls showHealth, as job_script does
// after each load.
constexpr const char* missing_script = "showHealth();\n";

// Returns a copy of `text` with every occurrence of `from` replaced by `to`. Occurrences are taken
// from left to right and do not overlap. The text just inserted is never searched again, so a `to`
// that itself contains `from` cannot make the loop run on. `from` must not be empty: an empty
// marker matches at every position, and with an empty `to` as well the search would stay in place
// forever.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // Worked through: replace_all("a@X@b@X@", "@X@", "12") finds index 1 and writes "a12b@X@". It
    // resumes at 1 + 2 = 3, finds index 4 and ends with "a12b12"; the next search, from 6, returns
    // npos.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// The id goes into the attribute as it is. The script reads it back as jobId and passes it through
// encodeURIComponent for the API, cancel, rerun and delete URLs. The job's name and other shown
// values come from the API answer, not from this markup.
std::string job_page(const std::string& nonce, const std::string& version, const std::string& job_id) {
    // An empty id gives the missing page, which has an empty data-job-id and no script that reads
    // it, so nothing polls the API.
    if (job_id.empty()) {
        return page_html(nonce, version, PageContent{"No such job \u00b7 glimmerscan-web", missing_body, missing_script});
    }
    // The id is one the service made (hex digits), checked before it gets here.
    return page_html(nonce, version,
                     PageContent{"Job \u00b7 glimmerscan-web", replace_all(job_body, "@JOB_ID@", job_id), job_script});
}

}  // namespace web
