#!/usr/bin/env python3
"""Drives the job service's page in headless Chromium.

    page_check.py BASE_URL VIDEO_PATH MARKUP_NAME

Uploads VIDEO_PATH through the page's form, waits until the job is shown as done with a
findings table listing a "motional_swipe_pure" flash, and checks that MARKUP_NAME (the
upload name of a job submitted beforehand) appears as plain text, not as markup. Prints
"ok" and exits 0 when all holds; fails with a message otherwise.
"""

import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
]


def main():
    url, video, markup_name = sys.argv[1:4]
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
        driver.get(url + "/")
        Select(driver.find_element(By.ID, "kind")).select_by_value("video")
        driver.find_element(By.ID, "files").send_keys(video)
        driver.find_element(By.ID, "submit").click()

        def queued_id(d):
            text = d.find_element(By.ID, "submit-state").text
            return text.split()[1] if text.startswith("job ") else None

        job_id = WebDriverWait(driver, 60, 0.1).until(queued_id)

        def findings(d):
            cells = d.find_elements(By.CSS_SELECTOR, 'tr[data-detail-for="%s"] table.findings td' % job_id)
            return [c.text for c in cells] or None

        cells = WebDriverWait(driver, 180, 0.2).until(findings)
        assert "motional_swipe_pure" in cells, cells
        assert "ANIMATOR" in cells, cells
        row = driver.find_element(By.CSS_SELECTOR, 'tr[data-job-id="%s"]' % job_id)
        assert row.get_attribute("data-status") == "done", row.text

        table = driver.find_element(By.ID, "jobs")
        assert markup_name in table.text, table.text
        assert not table.find_elements(By.TAG_NAME, "img"), "an upload name became markup"
        assert driver.title == "glimmerscan-web", driver.title

        # Nothing was blocked or failed: the page needs nothing from elsewhere.
        severe = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
        assert not severe, severe
        print("ok")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
