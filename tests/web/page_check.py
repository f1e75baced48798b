#!/usr/bin/env python3
"""Drives the job service's pages in headless Chromium, as a person would.

    page_check.py submit BASE_URL VIDEO_PATH MARKUP_NAME RTL_NAME EMPTY_FILE
        Analyses VIDEO_PATH through the list page's form, clicking Analyse twice at once
        (one job must come of it), follows the job from the notice to its page and waits
        for its findings table with a "motional_swipe_pure" flash; the notice is gone once
        the job has ended. MARKUP_NAME and RTL_NAME (upload names of jobs submitted
        beforehand) show as plain text, each isolated for direction. EMPTY_FILE is refused
        with one error message that looks like one.

    page_check.py lifecycle BASE_URL JOB_ID
        Opens the page of the running job JOB_ID, watches its progress advance, cancels
        it, runs it again (a new job page), cancels that one too and deletes it. Prints
        "again=<id of the new job>".

    page_check.py paging BASE_URL TOTAL FAILED NAME
        With TOTAL ended jobs of which FAILED failed: pages through them 20 at a time with
        column widths that stay put, filters by status and by NAME (which one job has).

    page_check.py photosensitivity BASE_URL VIDEO_PATH PLAIN_JOB_ID
        Analyses VIDEO_PATH (a recording that fails the photosensitivity check) through
        the list page's form with the check ticked; its row gets a marker, and its page
        shows "fail" in red with the most flashes in one second and links to the check's
        document and to the report's section on it. The page of PLAIN_JOB_ID, a done job
        not asked for the check, shows none. Prints "job=<id of the new job>".

    page_check.py labels BASE_URL VIDEO_PATH STEP
        Analyses VIDEO_PATH through the list page's form with two labels; a label the
        service refuses shows its reason. The new job's row shows its labels; the label
        filter (two labels, every one must match) finds it alone and stays in the address;
        a label no job has finds nothing; the step filter STEP finds only jobs of that step.
        The job's page shows its labels. Prints "job=<id of the new job>".

    page_check.py overview BASE_URL OLD_JOB_ID
        Goes from the list page's header to the overview. By step name over the last 7
        days, by the label "build", split by the label "device", and over all jobs: the
        rows say what GET /api/overview says, one chart bar per day, and the address keeps
        the choice. OLD_JOB_ID (build 41, 10 days old, with findings) counts only in the
        longer ranges; the first job with findings of build 41 links to its page.

Prints "ok" and exits 0 when all holds; fails with a message otherwise. With the
environment variable GLIMMERSCAN_SCREENS set to a directory, screenshots of what it saw
are left there.
"""

import os
import shutil
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--window-size=1400,1000",
]


def screenshot(driver, name):
    folder = os.environ.get("GLIMMERSCAN_SCREENS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        driver.save_screenshot(os.path.join(folder, name + ".png"))


def wait(driver, until, seconds=60):
    # The list is drawn anew when it changes: an element read a moment ago may be gone.
    return WebDriverWait(driver, seconds, 0.1, ignored_exceptions=[StaleElementReferenceException]).until(until)


def read(driver, what):
    """What `what` reads from the page, read again if the page was redrawn meanwhile."""
    return wait(driver, lambda d: (what(d),))[0]


def rows(driver):
    return driver.find_elements(By.CSS_SELECTOR, "#jobs tr[data-job-id]")


def api_total(driver, query=""):
    return fetch_json(driver, "/api/jobs?limit=1" + query)["total"]


def job_status(driver, job_id):
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch('/api/jobs/' + arguments[0]).then(r => r.status === 200 ? r.json() : {status: r.status})"
        ".then(b => done(b), () => done(null));", job_id)


def expect_isolated(cell, text):
    """`text` shows in `cell`, inside a <bdi> element whose direction is its own."""
    holders = [b for b in cell.find_elements(By.TAG_NAME, "bdi") if text in b.get_attribute("textContent")]
    assert holders, "no <bdi> holds %r in %r" % (text, cell.get_attribute("outerHTML"))
    style = holders[0].value_of_css_property("unicode-bidi")
    assert style in ("isolate", "-webkit-isolate"), style
    assert holders[0].get_attribute("dir") == "auto"


def submit(driver, url, video, markup_name, rtl_name, empty_file):
    driver.get(url + "/")
    wait(driver, lambda d: len(rows(d)) >= 2)
    before = api_total(driver)

    # The names of earlier jobs show as text, isolated for direction.
    for name in (markup_name, rtl_name):
        def check(d):
            cell = next(c for c in d.find_elements(By.CSS_SELECTOR, "#jobs td.name")
                        if name in c.get_attribute("textContent"))
            expect_isolated(cell, name)
            return True
        wait(driver, check)
    assert not driver.find_elements(By.CSS_SELECTOR, "#jobs img"), "an upload name became markup"

    # An empty file is refused, with one message that looks like an error.
    Select(driver.find_element(By.ID, "kind")).select_by_value("video")
    driver.find_element(By.ID, "files").send_keys(empty_file)
    driver.find_element(By.ID, "submit").click()
    state = driver.find_element(By.ID, "submit-state")
    wait(driver, lambda d: "notice-error" in state.get_attribute("class"))
    message = state.text
    assert "the file is empty" in message, message
    assert message.count("the file is empty") == 1, message
    assert state.value_of_css_property("color") != driver.find_element(By.CSS_SELECTOR, ".page-head .service") \
        .value_of_css_property("color"), "an error looks like any other text"
    screenshot(driver, "refused-upload")
    assert api_total(driver) == before

    # Analyse clicked twice at once: one job.
    Select(driver.find_element(By.ID, "kind")).select_by_value("video")
    driver.find_element(By.ID, "files").send_keys(video)
    driver.execute_script("const b = document.getElementById('submit'); b.click(); b.click();"
                          "setTimeout(() => b.click(), 0);")
    job_page = wait(driver, lambda d: next((a.get_attribute("href") for a in state.find_elements(By.TAG_NAME, "a")
                                            if "notice-info" in state.get_attribute("class")), None))
    job_id = job_page.rsplit("/", 1)[1]
    time.sleep(1.5)
    assert api_total(driver) == before + 1, "Analyse made %d jobs" % (api_total(driver) - before)

    # The notice lasts as long as the job does not end.
    wait(driver, lambda d: job_status(d, job_id)["status"] == "done", 180)
    wait(driver, lambda d: state.text == "", 10)
    selector = 'tr[data-job-id="%s"]' % job_id
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, selector).get_attribute("data-status") == "done")
    findings = read(driver, lambda d: d.find_element(By.CSS_SELECTOR, selector + " td.findings").text)
    assert findings.isdigit() and int(findings) > 0, findings

    # Its page: status, times, findings, report and result links.
    driver.execute_script("document.querySelector(arguments[0]).click()", selector + " td.name a")
    wait(driver, lambda d: d.current_url.endswith("/jobs/" + job_id))
    cells = wait(driver, lambda d: [c.text for c in d.find_elements(By.CSS_SELECTOR, "table.findings td")] or None)
    assert "motional_swipe_pure" in cells, cells
    assert "ANIMATOR" in cells, cells
    assert driver.find_element(By.CSS_SELECTOR, "#job-status .badge").text == "done"
    facts = driver.find_element(By.ID, "facts").text
    for label in ("Attempts", "Created", "Started", "Finished", "Duration"):
        assert label in facts, facts
    report = driver.find_element(By.ID, "report-link")
    assert report.is_displayed() and report.get_attribute("href").endswith("/api/jobs/%s/report" % job_id)
    result = driver.find_element(By.ID, "result-link")
    assert result.is_displayed() and result.get_attribute("download") is not None
    assert driver.find_element(By.ID, "rerun").is_displayed()
    assert not driver.find_element(By.ID, "cancel").is_displayed()
    assert "glimmerscan-web" in driver.title
    screenshot(driver, "job-page")

    severe = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"
              and "/api/jobs - Failed to load resource" not in e.get("message", "")]
    assert not severe, severe


def progress_seen(driver):
    """The progress shown: frames measured of the total, or decoded while a video's length is unknown."""
    text = driver.find_element(By.ID, "progress-text").text
    return text if "frames" in text else None


def lifecycle(driver, url, job_id):
    driver.get(url + "/jobs/" + job_id)
    badge = lambda d: d.find_element(By.CSS_SELECTOR, "#job-status .badge").text
    wait(driver, lambda d: badge(d) == "running")
    # Progress advances while it runs: frames measured of the total.
    first = wait(driver, progress_seen, 60)
    wait(driver, lambda d: (progress_seen(d) or first) != first, 60)
    if " / " in read(driver, progress_seen):
        bar = driver.find_element(By.ID, "progress-bar")
        assert bar.get_attribute("value") not in (None, "", "0"), bar.get_attribute("outerHTML")
    screenshot(driver, "job-running")

    driver.find_element(By.ID, "cancel").click()
    wait(driver, lambda d: badge(d) == "cancelled", 30)
    assert "Cancelled" in driver.find_element(By.ID, "problem").text
    assert not driver.find_element(By.ID, "delete").get_attribute("hidden")

    # Run again: a new job on the same uploads, with a page of its own.
    driver.find_element(By.ID, "rerun").click()
    wait(driver, lambda d: not d.current_url.endswith("/jobs/" + job_id), 30)
    again = driver.current_url.rsplit("/", 1)[1]
    wait(driver, lambda d: "Run again of" in d.find_element(By.ID, "facts").text)
    wait(driver, lambda d: badge(d) in ("queued", "running"))
    driver.find_element(By.ID, "cancel").click()
    wait(driver, lambda d: badge(d) == "cancelled", 30)

    # Delete, confirmed: back on the list, and the job is gone.
    driver.find_element(By.ID, "delete").click()
    driver.find_element(By.ID, "confirm-delete-yes").click()
    wait(driver, lambda d: d.current_url.rstrip("/") == url.rstrip("/") or d.current_url.endswith("/?"), 30)
    assert job_status(driver, again)["status"] == 404
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, 'tr[data-job-id="%s"]' % job_id))
    assert not driver.find_elements(By.CSS_SELECTOR, 'tr[data-job-id="%s"]' % again)
    print("again=" + again)


def fetch_json(driver, path):
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0]).then(r => r.json()).then(b => done(b), () => done(null));", path)


def css_color(driver, variable):
    """The colour a CSS variable of the page gives, as the browser computes it."""
    return driver.execute_script(
        "const probe = document.createElement('span'); probe.style.color = 'var(' + arguments[0] + ')';"
        "document.body.appendChild(probe); const c = getComputedStyle(probe).color; probe.remove(); return c;",
        variable)


def computed(driver, element, prop):
    return driver.execute_script("return getComputedStyle(arguments[0])[arguments[1]];", element, prop)


def photosensitivity(driver, url, video, plain_id):
    driver.get(url + "/")
    state = driver.find_element(By.ID, "submit-state")
    Select(driver.find_element(By.ID, "kind")).select_by_value("video")
    driver.find_element(By.ID, "files").send_keys(video)
    box = driver.find_element(By.ID, "photosensitivity")
    assert not box.is_selected(), "the check is asked for unless ticked"
    box.click()
    driver.find_element(By.ID, "submit").click()
    job_page = wait(driver, lambda d: next((a.get_attribute("href") for a in state.find_elements(By.TAG_NAME, "a")
                                            if "notice-info" in state.get_attribute("class")), None))
    job_id = job_page.rsplit("/", 1)[1]
    assert not box.is_selected(), "the form keeps the check for the next upload"
    assert fetch_json(driver, "/api/jobs/" + job_id)["photosensitivity"] is not None

    # The list marks the job, first as asked for, then with its verdict.
    mark = 'tr[data-job-id="%s"] td.name .check-mark' % job_id
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, mark))
    wait(driver, lambda d: job_status(d, job_id)["status"] == "done", 180)
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, mark).get_attribute("data-verdict") == "fail")
    assert read(driver, lambda d: d.find_element(By.CSS_SELECTOR, mark).text) == "PSE fail"
    assert read(driver, lambda d: computed(d, d.find_element(By.CSS_SELECTOR, mark), "color")) == \
        css_color(driver, "--bad")
    assert not driver.find_elements(By.CSS_SELECTOR, 'tr[data-job-id="%s"] .check-mark' % plain_id)
    screenshot(driver, "list-photosensitivity")

    # Its page: the verdict in red, the most flashes of each kind, and the links.
    driver.get(url + "/jobs/" + job_id)
    section = driver.find_element(By.ID, "check-section")
    wait(driver, lambda d: section.is_displayed())
    verdict = driver.find_element(By.CSS_SELECTOR, "#check-verdict .badge")
    assert verdict.text == "fail", verdict.text
    assert computed(driver, verdict, "color") == css_color(driver, "--bad")
    assert computed(driver, driver.find_element(By.ID, "check"), "borderLeftColor") == css_color(driver, "--bad")
    counts = [(dt.text, dd.text, dd.get_attribute("class")) for dt, dd in zip(
        driver.find_elements(By.CSS_SELECTOR, "#check-counts dt"), driver.find_elements(By.CSS_SELECTOR, "#check-counts dd"))]
    assert counts[0] == ("General flashes", "at most 5 in one second", "over"), counts
    assert counts[1] == ("Red flashes", "at most 0 in one second", ""), counts
    assert "Photosensitivity check\nfail" in driver.find_element(By.ID, "facts").text
    document_link = driver.find_element(By.ID, "check-file-link")
    assert document_link.get_attribute("download") is not None
    document = fetch_json(driver, document_link.get_attribute("href"))
    assert document["verdict"] == "fail" and document["general"]["max_per_second"] == 5, document
    in_report = driver.find_element(By.ID, "check-report-link")
    assert in_report.is_displayed()
    report_section = in_report.get_attribute("href")
    assert report_section.endswith("/api/jobs/%s/report#photosensitivity" % job_id), report_section
    screenshot(driver, "job-photosensitivity-fail")
    severe = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
    assert not severe, severe

    # The report holds the section the link leads to.
    driver.get(report_section)
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, "section#photosensitivity .verdict-fail"))

    # A job not asked for the check shows none.
    driver.get(url + "/jobs/" + plain_id)
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, "#job-status .badge").text == "done")
    assert "Photosensitivity check\nnot asked" in driver.find_element(By.ID, "facts").text
    assert not driver.find_element(By.ID, "check-section").is_displayed()
    print("job=" + job_id)


def column_widths(driver):
    return [round(th.rect["width"]) for th in driver.find_elements(By.CSS_SELECTOR, "table.jobs thead th")]


def paging(driver, url, total, failed, name):
    total, failed = int(total), int(failed)
    driver.get(url + "/")
    range_text = lambda d: d.find_element(By.ID, "range").text
    wait(driver, lambda d: range_text(d) == "1\u201320 of %d" % total)
    assert len(rows(driver)) == 20
    widths = read(driver, column_widths)
    heights = read(driver, lambda d: {round(r.rect["height"]) for r in rows(d)})
    assert len(heights) == 1, "rows of different heights: %s" % heights
    screenshot(driver, "list-page")
    ids = lambda d: [r.get_attribute("data-job-id") for r in rows(d)]
    seen = read(driver, ids)
    newer = driver.find_element(By.ID, "newer")
    older = driver.find_element(By.ID, "older")
    assert not newer.is_enabled()
    page = 1
    while older.is_enabled():
        older.click()
        page += 1
        last = min(20 * page, total)
        wait(driver, lambda d: range_text(d) == "%d\u2013%d of %d" % (20 * (page - 1) + 1, last, total))
        wait(driver, lambda d: rows(d) and rows(d)[0].get_attribute("data-job-id") not in seen)
        seen += read(driver, ids)
        assert read(driver, column_widths) == widths, (column_widths(driver), widths)
    assert len(seen) == total and len(set(seen)) == total, (len(seen), len(set(seen)))
    # The page stays in the address: a reload shows the same one.
    assert "page=%d" % (page - 1) in driver.current_url, driver.current_url
    driver.refresh()
    wait(driver, lambda d: range_text(d).startswith("%d\u2013" % (20 * (page - 1) + 1)))
    newer = driver.find_element(By.ID, "newer")
    newer.click()
    wait(driver, lambda d: range_text(d).startswith("%d\u2013" % (20 * (page - 2) + 1)))

    Select(driver.find_element(By.ID, "filter-status")).select_by_value("failed")
    wait(driver, lambda d: range_text(d) == "1\u2013%d of %d" % (failed, failed))
    statuses = read(driver, lambda d: {r.get_attribute("data-status") for r in rows(d)})
    assert statuses == {"failed"}, statuses
    assert read(driver, column_widths) == widths
    screenshot(driver, "list-failed")

    Select(driver.find_element(By.ID, "filter-status")).select_by_value("")
    box = driver.find_element(By.ID, "filter-name")
    box.send_keys(name)
    wait(driver, lambda d: range_text(d) == "1\u20131 of 1")
    wait(driver, lambda d: name in rows(d)[0].text)
    box.send_keys("-nothing-like-it")
    empty = wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#jobs td.empty"))
    assert "No jobs match" in read(driver, lambda d: d.find_element(By.CSS_SELECTOR, "#jobs td.empty").text)
    assert read(driver, column_widths) == widths


def labels(driver, url, video, step):
    driver.get(url + "/")
    wait(driver, lambda d: len(rows(d)) >= 1)
    range_text = lambda d: d.find_element(By.ID, "range").text

    # A label the service refuses: its reason, once, as an error.
    Select(driver.find_element(By.ID, "kind")).select_by_value("video")
    driver.find_element(By.ID, "files").send_keys(video)
    driver.find_element(By.ID, "labels").send_keys("Build=1")
    driver.find_element(By.ID, "submit").click()
    state = driver.find_element(By.ID, "submit-state")
    wait(driver, lambda d: "notice-error" in state.get_attribute("class"))
    assert "label key 'Build' must be" in state.text, state.text

    before = api_total(driver)
    box = driver.find_element(By.ID, "labels")
    box.clear()
    box.send_keys("build=3\n device=pixel 7 \u00e9 \n\n")
    driver.find_element(By.ID, "submit").click()
    wait(driver, lambda d: api_total(d) == before + 1)
    found = fetch_json(driver, "/api/jobs?label=build%3D3")
    assert found["total"] == 1, found
    job = found["jobs"][0]
    assert job["labels"] == {"build": "3", "device": "pixel 7 \u00e9"}, job["labels"]
    print("job=" + job["job_id"])

    def tags_of(d, job_id):
        row = d.find_element(By.CSS_SELECTOR, "#jobs tr[data-job-id='%s']" % job_id)
        return [t.get_attribute("data-label") for t in row.find_elements(By.CSS_SELECTOR, "td.tags .tag[data-label]")]
    wait(driver, lambda d: tags_of(d, job["job_id"]) == ["build=3", "device=pixel 7 \u00e9"])
    # The list is redrawn every 2 s: the cell is found again and checked whole each time.
    read(driver, lambda d: expect_isolated(
        d.find_element(By.CSS_SELECTOR, "#jobs tr[data-job-id='%s'] td.tags" % job["job_id"]), "device=pixel 7 \u00e9"))

    label_box = driver.find_element(By.ID, "filter-label")
    label_box.send_keys("build=3; device=pixel 7 \u00e9\n")
    wait(driver, lambda d: range_text(d) == "1\u20131 of 1")
    assert read(driver, lambda d: [r.get_attribute("data-job-id") for r in rows(d)]) == [job["job_id"]]
    assert "label=build%3D3" in driver.current_url, driver.current_url
    screenshot(driver, "list-label-filter")
    driver.refresh()
    wait(driver, lambda d: range_text(d) == "1\u20131 of 1")
    assert driver.find_element(By.ID, "filter-label").get_attribute("value") == "build=3; device=pixel 7 \u00e9"

    label_box = driver.find_element(By.ID, "filter-label")
    label_box.clear()
    label_box.send_keys("build=3; device=other\n")
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#jobs td.empty"))
    assert "No jobs match" in read(driver, lambda d: d.find_element(By.CSS_SELECTOR, "#jobs td.empty").text)

    label_box.clear()
    label_box.send_keys("\n")
    step_box = driver.find_element(By.ID, "filter-step")
    step_box.send_keys(step + "\n")
    expected = fetch_json(driver, "/api/jobs?limit=1&step_name=" + step)["total"]
    assert expected > 0
    wait(driver, lambda d: range_text(d) == "1\u2013%d of %d" % (expected, expected))
    steps = read(driver, lambda d: {t.text for t in d.find_elements(By.CSS_SELECTOR, "#jobs td.tags .tag.step")})
    assert steps == {step}, steps

    driver.get(url + "/jobs/" + job["job_id"])
    shown = wait(driver, lambda d: [t.get_attribute("data-label")
                                    for t in d.find_elements(By.CSS_SELECTOR, "#job-labels .tag")] or None)
    assert shown == ["build=3", "device=pixel 7 \u00e9"], shown


def overview(driver, url, old_id):
    driver.get(url + "/")
    driver.find_element(By.ID, "overview-link").click()
    wait(driver, lambda d: d.current_url.startswith(url + "/overview"))

    def shown(d):
        """The rows as [group, split, jobs, done, failed, with findings] and the number of
        chart bars of each."""
        out = []
        for r in d.find_elements(By.CSS_SELECTOR, "#groups tr[data-group]"):
            out.append([r.get_attribute("data-group"), r.get_attribute("data-split"),
                        int(r.find_element(By.CSS_SELECTOR, "td.jobs").text),
                        int(r.find_element(By.CSS_SELECTOR, "td.done").text),
                        int(r.find_element(By.CSS_SELECTOR, "td.failed").text),
                        int(r.find_element(By.CSS_SELECTOR, "td.with-findings").text.split()[0]),
                        len(r.find_elements(By.CSS_SELECTOR, "svg.chart rect"))])
        return out

    def expect(query):
        doc = fetch_json(driver, "/api/overview?" + query)
        want = [[g["group"] or "", g["split"] or "", g["jobs"], g["done"], g["failed"], g["with_findings"],
                 len(doc["days"])] for g in doc["groups"]]
        wait(driver, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-loaded") == query)
        got = read(driver, shown)
        assert got == want, (query, got, want)
        return doc

    week = expect("range=7d&group=step_name")
    assert week["groups"], week
    swipe = next(g for g in week["groups"] if g["group"] == "Swipe left from Inbox to Archive")
    assert swipe["findings_by_type"].get("motional_swipe_pure"), swipe
    row = driver.find_element(By.CSS_SELECTOR, "#groups tr[data-group='Swipe left from Inbox to Archive']")
    assert "motional_swipe_pure \u00d7 %d" % swipe["findings_by_type"]["motional_swipe_pure"] in \
        row.find_element(By.CSS_SELECTOR, "td.types").text
    # The jobs count leads to the list filtered to the group.
    assert "step_name=Swipe+left" in row.find_element(By.CSS_SELECTOR, "td.jobs a").get_attribute("href")

    Select(driver.find_element(By.ID, "group-by")).select_by_value("label")
    key = driver.find_element(By.ID, "group-key")
    key.send_keys("build\n")
    doc = expect("range=7d&group=label%3Abuild")
    assert [g["group"] for g in doc["groups"]] == ["41", "42", None], doc["groups"]
    assert "group=label%3Abuild" in driver.current_url, driver.current_url
    assert driver.find_element(By.ID, "group-head").text == "Label build"

    driver.find_element(By.ID, "split-key").send_keys("device\n")
    doc = expect("range=7d&group=label%3Abuild&split=label%3Adevice")
    assert driver.find_element(By.ID, "split-head").is_displayed()
    week_41 = sum(g["jobs"] for g in doc["groups"] if g["group"] == "41")

    Select(driver.find_element(By.ID, "range-choice")).select_by_value("all")
    doc = expect("range=all&group=label%3Abuild&split=label%3Adevice")
    assert sum(g["jobs"] for g in doc["groups"] if g["group"] == "41") == week_41 + 1
    screenshot(driver, "overview")
    driver.refresh()
    doc = expect("range=all&group=label%3Abuild&split=label%3Adevice")

    first = [g for g in doc["groups"] if g["group"] == "41" and g["first_with_findings"]
             and g["first_with_findings"]["job_id"] == old_id]
    assert first, doc["groups"]
    link = driver.find_element(By.CSS_SELECTOR, "#groups td.first a.job-link[data-job-id='%s']" % old_id)
    link.click()
    wait(driver, lambda d: d.current_url.endswith("/jobs/" + old_id))
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#job-labels .tag"))


def main():
    scenario, url = sys.argv[1:3]
    profile = tempfile.mkdtemp(prefix="glimmerscan-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in FLAGS:
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + profile)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.set_page_load_timeout(30)
        driver.set_script_timeout(30)
        {"submit": submit, "lifecycle": lifecycle, "paging": paging,
         "photosensitivity": photosensitivity, "labels": labels,
         "overview": overview}[scenario](driver, url, *sys.argv[3:])
        print("ok")
    except Exception:
        screenshot(driver, "failure-" + scenario)
        raise
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
