/*
 * Builds the overview page from fixed markup (a filter form and a table) and a script that fills
 * the table from GET /api/overview, then hands both to page_html, which adds the shared frame and
 * helpers. The script reads range, group and split from the query string, defaulting to 7d,
 * step_name and no split, and copies them into the form. On submit or a range change it reads the
 * form back, rewrites the address with replaceState and loads again. Each load bumps a generation
 * counter so that an answer arriving after a newer request was sent is dropped. The table is also
 * reloaded every 30 seconds.
 */
#include "pages/overview_page.hpp"

#include "pages/page_parts.hpp"

namespace web {

namespace {

// The page's markup. Its style element carries the @NONCE@ placeholder, which page_html replaces
// with the request's nonce, so a nonce-based Content-Security-Policy admits it. The header row has
// ten columns plus the split column, which stays hidden until an answer names a split; the
// script's row for an empty table spans 11 or 10 cells to match. The label key box is shown only
// while grouping by a label. The script looks up these ids (range-choice, group-by, group-key,
// split-key, period, overview-state, groups, group-head, split-head, first-head), so renaming one
// means changing both.
constexpr const char* overview_body = R"html(
<style nonce="@NONCE@">
.controls { display: flex; gap: .6rem 1.2rem; align-items: center; flex-wrap: wrap; margin: .8rem 0;
            background: var(--panel); padding: .7rem 1rem; border-radius: 6px; }
.controls input { width: 9rem; }
table.overview td { vertical-align: top; }
table.overview td.group { overflow-wrap: anywhere; max-width: 16rem; }
table.overview td.types { font-size: .82rem; }
table.overview td.types div { white-space: nowrap; }
table.overview td.when { font-size: .82rem; white-space: nowrap; }
table.overview td.empty { text-align: center; color: var(--muted); padding: 1.5rem; }
table.overview .none { color: var(--muted); font-style: italic; }
td.fails-some { color: var(--bad); font-weight: 600; }
svg.chart { display: block; }
svg.chart rect.bar { fill: #c4463a; }
svg.chart rect.zero { fill: var(--line); }
</style>
<h1>Overview</h1>
<form class="controls" id="controls">
  <label>Range <select id="range-choice">
    <option value="24h">last 24 hours</option><option value="7d">last 7 days</option>
    <option value="30d">last 30 days</option><option value="all">all jobs</option>
  </select></label>
  <label>Group by <select id="group-by">
    <option value="step_name">step name</option><option value="label">a label</option>
  </select></label>
  <label id="group-key-box">label key <input id="group-key" type="text" placeholder="build" maxlength="64"></label>
  <label>Split by label <input id="split-key" type="text" placeholder="none (e.g. device)" maxlength="64"></label>
  <button type="submit">Show</button>
  <span id="period" class="muted"></span>
</form>
<div id="overview-state" class="notice" role="status"></div>
<table class="overview">
  <thead><tr><th id="group-head">Step name</th><th id="split-head" hidden>Split</th><th class="num">Jobs</th>
    <th class="num">Done</th><th class="num">Failed</th><th class="num">With findings</th><th>Findings by type</th>
    <th class="num">PSE fails</th><th id="first-head">First with findings</th><th>Latest with findings</th>
    <th>With findings per day (UTC)</th></tr></thead>
  <tbody id="groups"></tbody>
</table>
)html";

// The page script runs after the shared helpers (el, userText, localTime, callApi, showNotice,
// showHealth). Group and split travel as "step_name" or "label:<key>", and slice(6) strips the
// "label:" prefix. A row's job count links to the job list only when every part of its key has a
// value; a row for jobs without the label gets null from listLink and shows a plain number. All
// bars share one scale, the busiest day of any row. With 30 days each bar is floor(180/30) = 6 px
// wide, and 3 against a top of 9 is round(27·3/9) = 9 px high. A zero day is drawn 1 px high.
constexpr const char* overview_script = R"js(
const svgNs = "http://www.w3.org/2000/svg";
const rangeChoice = document.getElementById("range-choice");
const groupBy = document.getElementById("group-by");
const groupKey = document.getElementById("group-key");
const splitKey = document.getElementById("split-key");
const state = document.getElementById("overview-state");
document.getElementById("first-head").textContent = "First with findings (" + zoneName() + ")";

// The choice lives in the address: ?range=7d&group=label:build&split=label:device
const view = (() => {
  const q = new URLSearchParams(location.search);
  return { range: q.get("range") || "7d", group: q.get("group") || "step_name", split: q.get("split") || "" };
})();
function showControls() {
  rangeChoice.value = view.range;
  const label = view.group.startsWith("label:");
  groupBy.value = label ? "label" : "step_name";
  groupKey.value = label ? view.group.slice(6) : groupKey.value;
  document.getElementById("group-key-box").hidden = !label;
  splitKey.value = view.split.startsWith("label:") ? view.split.slice(6) : "";
}
function keepView() {
  const q = new URLSearchParams({ range: view.range, group: view.group });
  if (view.split) q.set("split", view.split);
  history.replaceState(null, "", "?" + q.toString());
}
function readControls() {
  view.range = rangeChoice.value;
  view.group = groupBy.value === "label" ? "label:" + groupKey.value.trim() : "step_name";
  view.split = splitKey.value.trim() ? "label:" + splitKey.value.trim() : "";
}
groupBy.addEventListener("change", () => {
  document.getElementById("group-key-box").hidden = groupBy.value !== "label";
  if (groupBy.value === "label") groupKey.focus();
});
document.getElementById("controls").addEventListener("submit", (event) => {
  event.preventDefault();
  readControls();
  keepView();
  load();
});
rangeChoice.addEventListener("change", () => { readControls(); keepView(); load(); });

function cell(content, cls) {
  const td = el("td", null, cls);
  if (content instanceof Node) td.appendChild(content); else td.textContent = content;
  return td;
}
// A group's or split's value: the user's text, "(no step name)" or "(without the label)".
function valueText(value, what) {
  if (value === null) return el("span", "(without " + what + ")", "none");
  if (value === "") return el("span", "(no step name)", "none");
  return userText(value);
}
// The list of jobs a row counts (without the time range, which the list has not).
function listLink(row, doc) {
  const q = new URLSearchParams();
  if (doc.group === "step_name") q.set("step_name", row.group);
  else if (row.group !== null) q.append("label", doc.group.slice(6) + "=" + row.group);
  else return null;
  if (doc.split && row.split !== null) q.append("label", doc.split.slice(6) + "=" + row.split);
  else if (doc.split) return null;
  return "/?" + q.toString();
}
function jobCell(job) {
  if (!job) return cell("\u2013", "when");
  const td = cell("", "when");
  const a = el("a");
  a.href = job.page;
  a.className = "job-link";
  a.dataset.jobId = job.job_id;
  a.appendChild(document.createTextNode(localTime(job.created)));
  td.appendChild(a);
  td.appendChild(el("br"));
  const name = userText(job.name, "muted");
  td.appendChild(name);
  return td;
}
// Bars of jobs with findings per day, scaled to the busiest day of the whole table.
function chart(counts, days, top) {
  const barWidth = Math.max(2, Math.min(10, Math.floor(180 / Math.max(1, counts.length))));
  const height = 28;
  const svg = document.createElementNS(svgNs, "svg");
  svg.setAttribute("class", "chart");
  svg.setAttribute("width", String(counts.length * barWidth));
  svg.setAttribute("height", String(height));
  svg.setAttribute("role", "img");
  const total = counts.reduce((a, b) => a + b, 0);
  svg.setAttribute("aria-label", total + " jobs with findings over " + counts.length + " days");
  counts.forEach((n, i) => {
    const rect = document.createElementNS(svgNs, "rect");
    const h = n === 0 ? 1 : Math.max(2, Math.round((height - 1) * n / Math.max(1, top)));
    rect.setAttribute("x", String(i * barWidth));
    rect.setAttribute("y", String(height - h));
    rect.setAttribute("width", String(Math.max(1, barWidth - 1)));
    rect.setAttribute("height", String(h));
    rect.setAttribute("class", n === 0 ? "zero" : "bar");
    rect.dataset.day = days[i];
    rect.dataset.count = String(n);
    const title = document.createElementNS(svgNs, "title");
    title.textContent = days[i] + ": " + n + " with findings";
    rect.appendChild(title);
    svg.appendChild(rect);
  });
  return svg;
}

function render(doc) {
  const split = doc.split !== null;
  const groupName = doc.group === "step_name" ? "Step name" : "Label " + doc.group.slice(6);
  document.getElementById("group-head").textContent = groupName;
  const splitHead = document.getElementById("split-head");
  splitHead.hidden = !split;
  if (split) splitHead.textContent = "Label " + doc.split.slice(6);
  document.getElementById("period").textContent =
    (doc.since ? "from " + localTime(doc.since) : "all jobs") + " to " + localTime(doc.until);
  const top = Math.max(1, ...doc.groups.map((g) => Math.max(0, ...g.with_findings_by_day)));
  const rows = doc.groups.map((g) => {
    const tr = el("tr");
    tr.dataset.group = g.group === null ? "" : g.group;
    tr.dataset.split = g.split === null ? "" : g.split;
    const what = doc.group === "step_name" ? "a step name" : "label " + doc.group.slice(6);
    tr.appendChild(cell(valueText(g.group, what), "group"));
    if (split) tr.appendChild(cell(valueText(g.split, "label " + doc.split.slice(6)), "group split"));
    const link = listLink(g, doc);
    const jobs = cell(link ? "" : String(g.jobs), "num jobs");
    if (link) {
      const a = el("a", String(g.jobs));
      a.href = link;
      a.title = "These jobs in the list (all times)";
      jobs.appendChild(a);
    }
    tr.appendChild(jobs);
    tr.appendChild(cell(String(g.done), "num done"));
    tr.appendChild(cell(String(g.failed), "num failed"));
    const share = g.with_findings_share === null ? "" : " (" + Math.round(100 * g.with_findings_share) + " %)";
    tr.appendChild(cell(String(g.with_findings) + share, "num with-findings"));
    const types = cell("", "types");
    for (const type of Object.keys(g.findings_by_type).sort()) {
      types.appendChild(el("div", type + " \u00d7 " + g.findings_by_type[type]));
    }
    if (!types.childNodes.length) types.textContent = "\u2013";
    tr.appendChild(types);
    tr.appendChild(cell(String(g.photosensitivity_fails), "num pse" + (g.photosensitivity_fails ? " fails-some" : "")));
    tr.appendChild(jobCell(g.first_with_findings));
    tr.lastChild.classList.add("first");
    tr.appendChild(jobCell(g.latest_with_findings));
    tr.lastChild.classList.add("latest");
    tr.appendChild(cell(chart(g.with_findings_by_day, doc.days, top), "chart"));
    return tr;
  });
  if (!rows.length) {
    const tr = el("tr");
    const td = cell("No jobs in this range.", "empty");
    td.colSpan = split ? 11 : 10;
    tr.appendChild(td);
    rows.push(tr);
  }
  document.getElementById("groups").replaceChildren(...rows);
}

let generation = 0;
async function load() {
  const mine = ++generation;
  const q = new URLSearchParams({ range: view.range, group: view.group });
  if (view.split) q.set("split", view.split);
  try {
    const doc = await callApi("GET", "/api/overview?" + q.toString());
    if (mine !== generation) return;
    clearNotice(state);
    render(doc);
    document.body.dataset.loaded = q.toString();
  } catch (e) {
    if (mine !== generation) return;
    showNotice(state, "error", ["The overview cannot be shown: " + e.message]);
    document.getElementById("groups").replaceChildren();
  }
  showHealth();
}
showControls();
load();
setInterval(load, 30000);
)js";

}  // namespace

// Returns the whole overview document for one response. nonce and version pass unchanged to
// page_html. It writes them over every @NONCE@ and @VERSION@ in the frame, in the body above and
// in the script, so this page's own style tag gets the same nonce as the frame's style and script
// tags. The page keeps no state on the server: everything it shows is fetched by the script after
// the page loads.
std::string overview_page(const std::string& nonce, const std::string& version) {
    // The body goes after the shared header. The script is appended to the helpers inside the same
    // script element, so it can call helper functions it never defines. The element with id
    // health, which showHealth fills after each load, comes from the shared header.
    return page_html(nonce, version, PageContent{"glimmerscan-web overview", overview_body, overview_script});
}

}  // namespace web
