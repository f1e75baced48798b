#!/usr/bin/env python3
"""Drives the job service's pages in headless Chromium, as a person would.

    page_check.py submit BASE_URL VIDEO_PATH MARKUP_NAME RTL_NAME EMPTY_FILE FRAME_A FRAME_B
        Analyses VIDEO_PATH through the list page's form, clicking Analyse twice at once
        (one job must come of it), follows the job from its notice, which announces how it
        came out ("done: 1 finding") and stays, over a reload, until dismissed. The job's page: the
        findings table as its main content, each row leading to the finding's section of the
        report, and the job's configuration shown and downloadable. MARKUP_NAME and RTL_NAME
        (upload names of jobs submitted beforehand) show as plain text, each isolated for
        direction, the right-to-left override as a visible mark; a search for what shows
        finds it. EMPTY_FILE is refused with one error message that looks like one. FRAME_A
        and FRAME_B (numbered names) go as a sequence with a frame interval of 40 ms, and
        without one: then the job's page says that their times are read from the names.

    page_check.py lifecycle BASE_URL VIDEO_PATH PACE_FILE PIDS_FILE
        Analyses VIDEO_PATH through the form with one worker whose analyzer is slowed
        (PACE_FILE holds the seconds it is stopped between runs of 5 ms; PIDS_FILE lists the
        analyses started): a second job waits and shows its place, not motion, and is
        cancelled ("cancelled before it started"); the first shows its share and the time
        left rising, and is cancelled; a third's analysis is killed, as a crash would, and it
        fails. All three outcomes are announced in the list until dismissed. Run again,
        faster, rises to 100 % and ends "done"; deleted, the list confirms it. Prints
        "first=<id>", "queued=<id>", "crashed=<id>", "again=<id>".

    page_check.py paging BASE_URL TOTAL FAILED NAME
        With TOTAL ended jobs of which CANCELLED were cancelled: at 360, 500, 900 and 1400 px the list
        has no column over another, no sideways scrolling and names of readable width; pages
        through them 20 at a time with column widths that stay put, filters by status and by
        NAME (which one job has); an unknown status in the address shows all jobs and says so.

    page_check.py photosensitivity BASE_URL VIDEO_PATH PLAIN_JOB_ID WARNING_VIDEO_PATH MOVING_VIDEO_PATH
        Analyses VIDEO_PATH (a recording that fails the photosensitivity check) through
        the list page's form with the check ticked; its row gets a marker, and its page
        shows "fail" in red with the most flashes in one second and links to the check's
        document and to the report's section on it. Then WARNING_VIDEO_PATH (a warning by the
        broadcast rule) with the broadcast rule chosen: "PSE warning" in amber, and a page with
        the band, the most transitions in one second, the limit of 6 and the windows. Then
        MOVING_VIDEO_PATH with "Flashes in moving content" ticked: its page lists the
        moving_content_flash finding. The page of PLAIN_JOB_ID, a done job not asked for the
        check, shows none. Prints "job=<id of the new job>", "warned=<id of the broadcast one>"
        and "moving=<id of the moving one>".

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
import signal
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


def followed_notice(driver, job_id):
    return driver.find_element(By.CSS_SELECTOR, '#followed .notice[data-job-id="%s"]' % job_id)


def submit_from_form(driver, video, kind="video", interval=None):
    """Submits VIDEO (for a sequence: paths separated by new lines) through the form, with
    the frame interval INTERVAL; returns the new job's id, read from its notice."""
    followed = lambda d: d.execute_script("return JSON.parse(sessionStorage.getItem('glimmerscan.followed') || '[]')")
    before = set(followed(driver))
    Select(driver.find_element(By.ID, "kind")).select_by_value(kind)
    driver.find_element(By.ID, "files").send_keys(video)
    if interval is not None:
        driver.find_element(By.ID, "interval").send_keys(interval)
    driver.find_element(By.ID, "submit").click()
    job_id = wait(driver, lambda d: next((i for i in followed(d) if i not in before), None))
    wait(driver, lambda d: followed_notice(d, job_id))
    return job_id


def expect_outcome(driver, job_id, status, text, kind):
    """The list's notice of JOB_ID announces how it ended, and says so in the look of KIND."""
    wait(driver, lambda d: followed_notice(d, job_id).get_attribute("data-status") == status, 180)
    notice = followed_notice(driver, job_id)
    shown = read(driver, lambda d: followed_notice(d, job_id).text)
    assert text in shown, (shown, text)
    assert "notice-" + kind in notice.get_attribute("class"), notice.get_attribute("class")
    assert notice.find_element(By.CSS_SELECTOR, "button.dismiss").is_displayed()
    return shown


def dismiss(driver, job_id):
    followed_notice(driver, job_id).find_element(By.CSS_SELECTOR, "button.dismiss").click()
    wait(driver, lambda d: not d.find_elements(By.CSS_SELECTOR, '#followed .notice[data-job-id="%s"]' % job_id))


def no_sideways_scrolling(driver):
    return driver.execute_script("return document.documentElement.scrollWidth <= window.innerWidth;")


def submit(driver, url, video, markup_name, rtl_name, empty_file, frame_a, frame_b):
    driver.get(url + "/")
    wait(driver, lambda d: len(rows(d)) >= 2)
    before = api_total(driver)

    # The names of earlier jobs show as text, isolated for direction.
    for name in (markup_name, rtl_name):
        def check(d):
            cell = next(c for c in d.find_elements(By.CSS_SELECTOR, "#jobs td.name")
                        if name.lstrip("\u202e") in c.get_attribute("textContent"))
            expect_isolated(cell, name.lstrip("\u202e"))
            return True
        wait(driver, check)
    assert not driver.find_elements(By.CSS_SELECTOR, "#jobs img"), "an upload name became markup"
    # The right-to-left override shows as a mark in front of the name as it was written,
    # and a search for what shows finds it.
    visible = "\u27e8RLO\u27e9" + rtl_name.lstrip("\u202e")

    def hostile_cell(d):
        cell = next(c for c in d.find_elements(By.CSS_SELECTOR, "#jobs td.name") if "RLO" in c.text)
        mark = cell.find_element(By.CSS_SELECTOR, ".mark")
        assert mark.is_displayed() and mark.text == "\u27e8RLO\u27e9", mark.get_attribute("outerHTML")
        assert cell.text.startswith(visible), cell.text
        assert "\u202e" not in cell.get_attribute("textContent")
        assert computed(d, mark, "color") == css_color(d, "--bad")
        return True
    wait(driver, hostile_cell)
    screenshot(driver, "list-hostile-name")
    search = driver.find_element(By.ID, "filter-name")
    search.send_keys(visible[:12])
    range_text = lambda d: d.find_element(By.ID, "range").text
    wait(driver, lambda d: range_text(d) == "1\u20131 of 1")
    assert "RLO" in read(driver, lambda d: rows(d)[0].text)
    assert "name=%E2%80%AE" in driver.current_url, driver.current_url
    driver.refresh()
    wait(driver, lambda d: range_text(d) == "1\u20131 of 1")
    assert driver.find_element(By.ID, "filter-name").get_attribute("value") == visible[:12]
    driver.get(url + "/")
    wait(driver, lambda d: len(rows(d)) >= 2)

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
    job_id = wait(driver, lambda d: next((n.get_attribute("data-job-id")
                                          for n in d.find_elements(By.CSS_SELECTOR, "#followed .notice")), None))
    time.sleep(1.5)
    assert api_total(driver) == before + 1, "Analyse made %d jobs" % (api_total(driver) - before)
    assert len(driver.find_elements(By.CSS_SELECTOR, "#followed .notice")) == 1

    # How it came out is announced, and stays over a reload.
    done_text = expect_outcome(driver, job_id, "done", "done: 1 finding", "warn")
    assert "Open its page" in done_text, done_text
    screenshot(driver, "list-outcome-done")
    driver.refresh()
    expect_outcome(driver, job_id, "done", "done: 1 finding", "warn")

    selector = 'tr[data-job-id="%s"]' % job_id
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, selector).get_attribute("data-status") == "done")
    findings = read(driver, lambda d: d.find_element(By.CSS_SELECTOR, selector + " td.findings").text)
    assert findings == "1", findings

    # Its page: the findings first, each leading to its section of the report.
    followed_notice(driver, job_id).find_element(By.LINK_TEXT, "Open its page").click()
    wait(driver, lambda d: d.current_url.endswith("/jobs/" + job_id))
    cells = wait(driver, lambda d: [c.text for c in d.find_elements(By.CSS_SELECTOR, "table.findings td")] or None)
    assert "motional_swipe_pure" in cells, cells
    assert "ANIMATOR" in cells, cells
    assert driver.find_element(By.CSS_SELECTOR, "#job-status .badge").text == "done"
    assert driver.find_element(By.ID, "outcome").text == "done: 1 finding"
    assert driver.find_element(By.ID, "findings-head").text == "Findings (1)"
    first = driver.find_element(By.CSS_SELECTOR, "table.findings tbody tr")
    numbers = first.find_elements(By.CSS_SELECTOR, "td.num")
    assert numbers and all(computed(driver, td, "textAlign") == "right" for td in numbers)
    assert float(computed(driver, first.find_element(By.CSS_SELECTOR, "td.type"), "fontSize")[:-2]) >= 15
    assert computed(driver, first.find_element(By.CSS_SELECTOR, "td:nth-child(3)"), "color") == css_color(driver, "--ink")
    finding_link = first.find_element(By.CSS_SELECTOR, "td.type a").get_attribute("href")
    assert finding_link.endswith("/api/jobs/%s/report#finding-1" % job_id), finding_link
    # Findings come before the facts.
    assert driver.find_element(By.ID, "findings").rect["y"] < driver.find_element(By.ID, "facts").rect["y"]
    facts = driver.find_element(By.ID, "facts").text
    for label in ("Attempts", "Created", "Started", "Finished", "Duration"):
        assert label in facts, facts
    report = driver.find_element(By.ID, "report-link")
    assert report.is_displayed() and report.get_attribute("href").endswith("/api/jobs/%s/report" % job_id)
    result = driver.find_element(By.ID, "result-link")
    assert result.is_displayed() and result.get_attribute("download") is not None
    assert driver.find_element(By.ID, "rerun").is_displayed()
    assert not driver.find_element(By.ID, "cancel").is_displayed()
    # No blank band below the buttons: the findings' heading follows them closely.
    gap = driver.find_element(By.ID, "findings-head").rect["y"] - \
        (driver.find_element(By.CSS_SELECTOR, ".actions").rect["y"] + driver.find_element(By.CSS_SELECTOR, ".actions").rect["height"])
    assert gap < 48, gap
    assert "glimmerscan-web" in driver.title

    # The configuration: shown, and downloadable as the service keeps it.
    config_text = driver.find_element(By.ID, "config-text")
    assert config_text.is_displayed() and '"operation_type": "normal_swipe"' in config_text.text, config_text.text
    assert "Swipe left from Inbox to Archive" in driver.find_element(By.ID, "config-line").text
    config_link = driver.find_element(By.ID, "config-link")
    assert config_link.get_attribute("download") is not None
    kept = fetch_json(driver, config_link.get_attribute("href"))
    assert kept == fetch_json(driver, "/api/jobs/" + job_id)["config"], kept
    assert kept["step_name"] == "Swipe left from Inbox to Archive", kept
    screenshot(driver, "job-page")
    for width in (360, 900):
        driver.set_window_size(width, 1000)
        assert read(driver, no_sideways_scrolling), "the job page scrolls sideways at %d px" % width
        screenshot(driver, "job-page-%d" % width)
    driver.set_window_size(1400, 1000)

    severe = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"
              and "/api/jobs - Failed to load resource" not in e.get("message", "")]
    assert not severe, severe

    # The report has the section the finding's row leads to.
    driver.get(finding_link)
    wait(driver, lambda d: d.find_element(By.ID, "finding-1").is_displayed())
    print("done=" + job_id)

    # A frame interval is asked for sequences only, and goes with the job.
    driver.get(url + "/")
    interval = driver.find_element(By.ID, "interval")
    assert not interval.is_displayed()
    Select(driver.find_element(By.ID, "kind")).select_by_value("dir_files")
    assert interval.is_displayed()
    timed = submit_from_form(driver, frame_a + "\n" + frame_b, "dir_files", "40")
    assert fetch_json(driver, "/api/jobs/" + timed)["frame_interval_ms"] == 40
    driver.get(url + "/jobs/" + timed)
    wait(driver, lambda d: "Frame interval\n40 ms" in d.find_element(By.ID, "facts").text)
    assert not driver.find_element(By.ID, "times-note").is_displayed()
    # Sent without: its page says that the numbers in the names are read as times.
    driver.get(url + "/")
    untimed = submit_from_form(driver, frame_a + "\n" + frame_b, "dir_files")
    assert fetch_json(driver, "/api/jobs/" + untimed)["frame_interval_ms"] is None
    driver.get(url + "/jobs/" + untimed)
    note = wait(driver, lambda d: d.find_element(By.ID, "times-note").is_displayed() and
                d.find_element(By.ID, "times-note").text)
    assert note.startswith("Note: frame times are read from the file names"), note
    assert "Frame interval\nfrom the file names" in driver.find_element(By.ID, "facts").text


def shown_share(driver):
    """The share the job page shows, read at once: its bar's value of 1000, and the text
    beside it; None while no bar with a share shows."""
    return driver.execute_script("""
        const bar = document.getElementById('progress-bar');
        if (bar.offsetParent === null || !bar.dataset.share) return null;
        return [Math.round(Number(bar.value)), document.getElementById('progress-count').textContent];""")


def watch_shares(driver, until, seconds):
    """The shares shown, polled until UNTIL(driver) holds."""
    seen = []
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            share = shown_share(driver)
            if share and (not seen or seen[-1] != share):
                seen.append(share)
            if until(driver):
                return seen
        except StaleElementReferenceException:
            pass
        time.sleep(0.1)
    raise AssertionError("not reached in %d s; shares seen: %s" % (seconds, seen))


def lifecycle(driver, url, video, pace, pids):
    driver.get(url + "/")
    first = submit_from_form(driver, video)
    wait(driver, lambda d: job_status(d, first)["status"] == "running", 60)
    queued = submit_from_form(driver, video)
    print("first=" + first)
    print("queued=" + queued)

    # Waiting is shown as a place in the queue, on the list and in the notice.
    row = 'tr[data-job-id="%s"]' % queued
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, row + " .badge").text == "queued #1")
    assert "next in the queue" in read(driver, lambda d: followed_notice(d, queued).text)
    screenshot(driver, "list-running-and-queued")

    # Its page: the place, no bar moving. Cancelled before it started.
    driver.get(url + "/jobs/" + queued)
    badge = lambda d: d.find_element(By.CSS_SELECTOR, "#job-status .badge").text
    wait(driver, lambda d: d.find_element(By.ID, "progress-text").text == "Queued: next in the queue.")
    assert not driver.find_element(By.ID, "progress-bar").is_displayed()
    screenshot(driver, "job-queued")
    driver.find_element(By.ID, "cancel").click()
    wait(driver, lambda d: badge(d) == "cancelled", 30)
    assert read(driver, lambda d: d.find_element(By.ID, "outcome").text) == "cancelled before it started"
    assert not driver.find_element(By.ID, "progress-box").is_displayed()

    # The running one: its share and the time left, rising.
    driver.get(url + "/jobs/" + first)
    wait(driver, lambda d: badge(d) == "running")
    seen = []
    deadline = time.time() + 90
    while len({share for share, _ in seen}) < 3 and time.time() < deadline:
        share = read(driver, shown_share)
        if share and (not seen or seen[-1] != share):
            seen.append(share)
        time.sleep(0.2)
    values = [share for share, _ in seen]
    assert len(set(values)) >= 3 and values == sorted(values), seen
    assert all(text.endswith(" %") or " left" in text for _, text in seen), seen
    assert any(" left" in text for _, text in seen), seen
    assert "measuring similarity" in driver.find_element(By.ID, "progress-text").text
    screenshot(driver, "job-running")
    driver.find_element(By.ID, "cancel").click()
    wait(driver, lambda d: badge(d) == "cancelled", 30)
    assert read(driver, lambda d: d.find_element(By.ID, "outcome").text).startswith("cancelled"), \
        driver.find_element(By.ID, "outcome").text
    assert not driver.find_element(By.ID, "delete").get_attribute("hidden")

    # A third job whose analysis dies (killed, as the kernel kills one out of memory).
    driver.get(url + "/")
    crashed = submit_from_form(driver, video)
    print("crashed=" + crashed)
    wait(driver, lambda d: job_status(d, crashed)["status"] == "running", 60)
    wait(driver, lambda d: len(open(pids).read().split()) == 2, 30)
    with open(pids) as f:
        os.kill(int(f.read().split()[-1]), signal.SIGKILL)

    # All three outcomes are announced in the list, each until dismissed.
    expect_outcome(driver, first, "cancelled", "cancelled", "plain")
    expect_outcome(driver, queued, "cancelled", "cancelled before it started", "plain")
    expect_outcome(driver, crashed, "failed", "failed: ", "error")
    error = job_status(driver, crashed)["error"]
    assert error and "failed: " + error in read(driver, lambda d: followed_notice(d, crashed).text), error
    screenshot(driver, "list-outcomes")
    dismiss(driver, queued)
    driver.refresh()
    expect_outcome(driver, crashed, "failed", "failed: " + error, "error")
    assert not driver.find_elements(By.CSS_SELECTOR, '#followed .notice[data-job-id="%s"]' % queued)
    dismiss(driver, crashed)
    dismiss(driver, first)

    # Run again, at a livelier pace: the share rises to 100 % and the job is done.
    with open(pace, "w") as f:
        f.write("0.25\n")
    driver.get(url + "/jobs/" + first)
    wait(driver, lambda d: d.find_element(By.ID, "rerun").is_displayed())
    driver.find_element(By.ID, "rerun").click()
    wait(driver, lambda d: not d.current_url.endswith("/jobs/" + first), 30)
    again = driver.current_url.rsplit("/", 1)[1]
    print("again=" + again)
    wait(driver, lambda d: "Run again of" in d.find_element(By.ID, "facts").text)
    seen = watch_shares(driver, lambda d: badge(d) == "done", 120)
    values = [share for share, _ in seen]
    assert values and values == sorted(values) and values[-1] == 1000, seen
    assert [1000, "100 %"] in seen, seen
    assert read(driver, lambda d: d.find_element(By.ID, "outcome").text).startswith("done: "), \
        driver.find_element(By.ID, "outcome").text
    assert not driver.find_element(By.ID, "progress-box").is_displayed()

    # Deleted, confirmed: back on the list, which says so, and the job is gone.
    driver.find_element(By.ID, "delete").click()
    driver.find_element(By.ID, "confirm-delete-yes").click()
    wait(driver, lambda d: d.current_url.rstrip("/") == url.rstrip("/") or d.current_url.endswith("/?"), 30)
    note = driver.find_element(By.ID, "list-note")
    assert note.text.startswith("Deleted job ") and "notice-ok" in note.get_attribute("class"), note.text
    assert job_status(driver, again)["status"] == 404
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, 'tr[data-job-id="%s"]' % first))
    assert not driver.find_elements(By.CSS_SELECTOR, 'tr[data-job-id="%s"]' % again)
    screenshot(driver, "list-deleted")
    driver.refresh()
    wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, 'tr[data-job-id="%s"]' % first))
    assert driver.find_element(By.ID, "list-note").text == "", "the confirmation shows once"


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


def photosensitivity(driver, url, video, plain_id, warning_video, moving_video):
    driver.get(url + "/")
    Select(driver.find_element(By.ID, "kind")).select_by_value("video")
    driver.find_element(By.ID, "files").send_keys(video)
    box = driver.find_element(By.ID, "photosensitivity")
    assert not box.is_selected(), "the check is asked for unless ticked"
    rule = Select(driver.find_element(By.ID, "photosensitivity-rule"))
    assert rule.first_selected_option.get_attribute("value") == "wcag", "WCAG unless another rule is chosen"
    box.click()
    driver.find_element(By.ID, "submit").click()
    job_id = wait(driver, lambda d: next((n.get_attribute("data-job-id")
                                          for n in d.find_elements(By.CSS_SELECTOR, "#followed .notice")), None))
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
    assert counts[0] == ("General flashes", "5 in one second, limit 3", "over"), counts
    assert counts[1] == ("Red flashes", "0 in one second", ""), counts
    shown = driver.find_element(By.ID, "outcome").text
    assert shown.startswith("done: ") and shown.endswith(", photosensitivity fail"), shown
    assert "Photosensitivity check\nfail, by WCAG" in driver.find_element(By.ID, "facts").text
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

    # By the broadcast rule, chosen next to the box: a warning, in amber, with its band.
    driver.get(url + "/")
    Select(driver.find_element(By.ID, "kind")).select_by_value("video")
    driver.find_element(By.ID, "files").send_keys(warning_video)
    driver.find_element(By.ID, "photosensitivity").click()
    Select(driver.find_element(By.ID, "photosensitivity-rule")).select_by_value("broadcast")
    screenshot(driver, "form-photosensitivity-rule")
    driver.find_element(By.ID, "submit").click()
    warned_id = wait(driver, lambda d: next((n.get_attribute("data-job-id")
                                             for n in d.find_elements(By.CSS_SELECTOR, "#followed .notice")
                                             if n.get_attribute("data-job-id") != job_id), None))
    assert fetch_json(driver, "/api/jobs/" + warned_id)["photosensitivity"]["rule"] == "broadcast"
    mark = 'tr[data-job-id="%s"] td.name .check-mark' % warned_id
    wait(driver, lambda d: job_status(d, warned_id)["status"] == "done", 180)
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, mark).get_attribute("data-verdict") == "pass_with_warning")
    assert read(driver, lambda d: d.find_element(By.CSS_SELECTOR, mark).text) == "PSE warning"
    assert read(driver, lambda d: computed(d, d.find_element(By.CSS_SELECTOR, mark), "color")) == \
        css_color(driver, "--run")
    title = read(driver, lambda d: d.find_element(By.CSS_SELECTOR, mark).get_attribute("title"))
    assert title == ("Photosensitivity check (broadcast rule): pass with warning; most transitions in one second: "
                     "4 general, 0 red (limit 6); windows: 1 warning, 0 extended, 0 failing"), title
    notice = read(driver, lambda d: followed_notice(d, warned_id).text)
    assert ", photosensitivity pass with warning" in notice, notice
    assert "notice-warn" in followed_notice(driver, warned_id).get_attribute("class")
    screenshot(driver, "list-photosensitivity-warning")

    driver.get(url + "/jobs/" + warned_id)
    section = driver.find_element(By.ID, "check-section")
    wait(driver, lambda d: section.is_displayed())
    verdict = driver.find_element(By.CSS_SELECTOR, "#check-verdict .badge")
    assert verdict.text == "pass with warning", verdict.text
    assert computed(driver, verdict, "color") == css_color(driver, "--run")
    assert computed(driver, driver.find_element(By.ID, "check"), "borderLeftColor") == css_color(driver, "--run")
    counts = [(dt.text, dd.text, dd.get_attribute("class")) for dt, dd in zip(
        driver.find_elements(By.CSS_SELECTOR, "#check-counts dt"), driver.find_elements(By.CSS_SELECTOR, "#check-counts dd"))]
    assert counts == [("General transitions", "4 in one second", ""), ("Red transitions", "0 in one second", ""),
                      ("Limit", "6 in any one second, by broadcast (ITU-R BT.1702)", ""),
                      ("Windows", "1 warning, 0 extended, 0 failing", "")], counts
    assert "Photosensitivity check\npass with warning, by broadcast" in driver.find_element(By.ID, "facts").text
    assert driver.find_element(By.ID, "outcome").text.endswith(", photosensitivity pass with warning")
    screenshot(driver, "job-photosensitivity-warning")
    severe = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
    assert not severe, severe

    # Flashes in moving content, asked for with their box: a finding like the others.
    driver.get(url + "/")
    box = driver.find_element(By.ID, "moving-flash")
    assert not box.is_selected(), "moving content is searched only when asked"
    box.click()
    moving_id = submit_from_form(driver, moving_video)
    assert fetch_json(driver, "/api/jobs/" + moving_id)["moving_flash"] is True
    wait(driver, lambda d: job_status(d, moving_id)["status"] == "done", 180)
    driver.get(url + "/jobs/" + moving_id)
    cells = wait(driver, lambda d: [c.text for c in d.find_elements(By.CSS_SELECTOR, "table.findings td")] or None)
    assert "moving_content_flash" in cells, cells
    assert "Moving content\nflashes looked for" in driver.find_element(By.ID, "facts").text
    screenshot(driver, "job-moving-content-flash")

    # A job not asked for the check shows none.
    driver.get(url + "/jobs/" + plain_id)
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, "#job-status .badge").text == "done")
    assert "Photosensitivity check\nnot asked" in driver.find_element(By.ID, "facts").text
    assert "Moving content\nnot looked for" in driver.find_element(By.ID, "facts").text
    assert not driver.find_element(By.ID, "check-section").is_displayed()
    print("job=" + job_id)
    print("warned=" + warned_id)
    print("moving=" + moving_id)


def column_widths(driver):
    return [round(th.rect["width"]) for th in driver.find_elements(By.CSS_SELECTOR, "table.jobs thead th")]


def layout_at(driver, width):
    """At WIDTH px: no sideways scrolling, no header or cell over its neighbour, every
    header readable whole, and the names given the room. Returns the name column's width."""
    driver.set_window_size(width, 1000)
    wait(driver, lambda d: d.execute_script("return window.innerWidth") <= width)
    assert read(driver, no_sideways_scrolling), "the list scrolls sideways at %d px" % width
    boxes = read(driver, lambda d: d.execute_script("""
        const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; };
        const shown = (e) => getComputedStyle(e).display !== 'none';
        const heads = [...document.querySelectorAll('table.jobs thead th')].filter(shown);
        const row = document.querySelector('#jobs tr[data-job-id]');
        return { heads: heads.map((h) => [h.textContent, box(h), h.scrollWidth <= h.clientWidth]),
                 cells: [...row.children].filter(shown).map(box),
                 name: box(row.querySelector('td.name')),
                 link: row.querySelector('td.name a').getBoundingClientRect().width,
                 table: box(document.querySelector('table.jobs')),
                 page: document.documentElement.clientWidth };
    """))
    heads = boxes["heads"]
    names = [h[0] for h in heads]
    for (text, (left, right, _, _), whole), (_, (next_left, _, _, _), _) in zip(heads, heads[1:]):
        assert right <= next_left + 0.5, "%s runs into the next column at %d px: %s" % (text, width, heads)
    for text, _, whole in heads:
        assert whole or text.startswith("Created ("), "the header %r is cut at %d px" % (text, width)
    cells = boxes["cells"]
    for (left, right, _, _), (next_left, _, _, _) in zip(cells, cells[1:]):
        assert right <= next_left + 0.5, (width, cells)
    assert boxes["table"][1] <= boxes["page"] + 0.5, (width, boxes["table"], boxes["page"])
    # The name has the widest column, and on a phone well over a third of the row.
    widths = [right - left for left, right, _, _ in cells]
    name_width = boxes["name"][1] - boxes["name"][0]
    assert name_width == max(widths), (width, name_width, widths)
    assert width > 600 or name_width >= 0.38 * (boxes["table"][1] - boxes["table"][0]), (width, name_width)
    driver.execute_script("document.querySelector('.filters').scrollIntoView()")
    screenshot(driver, "list-%d" % width)
    driver.execute_script("window.scrollTo(0, 0)")
    return names, name_width, boxes["link"]


def paging(driver, url, total, cancelled, name):
    total, cancelled = int(total), int(cancelled)
    driver.get(url + "/")
    range_text = lambda d: d.find_element(By.ID, "range").text
    wait(driver, lambda d: range_text(d) == "1\u201320 of %d" % total)
    # From a phone to a wide screen: the name keeps its room, the other columns fold away.
    layouts = {width: layout_at(driver, width) for width in (360, 500, 900, 1400)}
    assert layouts[360][0] == ["Status", "Name", "Findings"], layouts[360]
    assert layouts[500][0] == layouts[360][0]
    assert "Input" not in layouts[900][0] and "Created" in " ".join(layouts[900][0]), layouts[900]
    assert len(layouts[1400][0]) == 8, layouts[1400]
    for width in (900, 1400):
        # The whole name shows: "page-NN-a.png + 1 more".
        assert layouts[width][1] - 16 >= layouts[width][2], (width, layouts[width])
    assert layouts[1400][1] >= 400, layouts[1400]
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

    Select(driver.find_element(By.ID, "filter-status")).select_by_value("cancelled")
    wait(driver, lambda d: range_text(d) == "1\u2013%d of %d" % (cancelled, cancelled))
    statuses = read(driver, lambda d: {r.get_attribute("data-status") for r in rows(d)})
    assert statuses == {"cancelled"}, statuses
    assert read(driver, column_widths) == widths
    screenshot(driver, "list-cancelled-filter")

    Select(driver.find_element(By.ID, "filter-status")).select_by_value("")
    box = driver.find_element(By.ID, "filter-name")
    box.send_keys(name)
    wait(driver, lambda d: range_text(d) == "1\u20131 of 1")
    wait(driver, lambda d: name in rows(d)[0].text)
    box.send_keys("-nothing-like-it")
    empty = wait(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#jobs td.empty"))
    assert "No jobs match" in read(driver, lambda d: d.find_element(By.CSS_SELECTOR, "#jobs td.empty").text)
    assert read(driver, column_widths) == widths

    # A status no job has, in the address: every job, the select on "all", and a word why.
    driver.get(url + "/?status=bogus")
    wait(driver, lambda d: range_text(d) == "1\u201320 of %d" % total)
    assert Select(driver.find_element(By.ID, "filter-status")).first_selected_option.text == "all"
    assert "Unknown status" in driver.find_element(By.ID, "list-note").text
    assert not driver.find_element(By.ID, "newer").is_enabled()
    assert driver.find_element(By.ID, "older").is_enabled()
    assert "status=" not in driver.current_url, driver.current_url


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
