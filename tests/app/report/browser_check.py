"""Opens report pages in headless chromium and prints what a reader would meet, as JSON.

    browser_check.py PAGE SCREENSHOT [PAGE SCREENSHOT ...]

For every page: each request the page made (only data: URLs and the page itself are
expected), script errors, whether an alert fired, the text of the header, the findings
table and the sections with the frame numbers of their pictures, every image's decoded
size, the photosensitivity section when there is one (verdict, chart, failing windows),
and the results of using the page: hovering the timeline, clicking a finding's span and
opening a frame at full size. A page with a photosensitivity section also gets a
screenshot of that section alone, beside its own ("-photosensitivity" before ".png").
The browser gets a fresh profile, its network requests go to a proxy on a closed loopback
port, and every host name fails to resolve, so nothing can leave the machine whatever the
page holds. The test judges the facts.
"""
import base64
import json
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in (
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + profile,
        "--window-size=1280,1700",
        "--proxy-server=127.0.0.1:9",
        "--host-resolver-rules=MAP * ~NOTFOUND",
    ):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    # An explicit driver path: selenium never looks for one elsewhere.
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def requests_of(driver):
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            url = message["params"]["request"]["url"]
            urls.append("data:" if url.startswith("data:") else url)
    return urls


FACTS = r"""
// Dark pixels of the plot between similarity 0 and about 0.3: only a dip draws there.
function lowInk() {
  const c = document.querySelector('canvas.tl-canvas');
  const scale = c.width / c.getBoundingClientRect().width;
  const x0 = Math.round(48 * scale), x1 = c.width - Math.round(16 * scale);
  const y0 = Math.round(165 * scale), y1 = Math.round(216 * scale);
  const px = c.getContext('2d').getImageData(x0, y0, x1 - x0, y1 - y0).data;
  let dark = 0;
  for (let k = 0; k < px.length; k += 4) {
    if (px[k + 3] > 128 && px[k] < 90 && px[k + 1] < 90 && px[k + 2] < 120) dark++;
  }
  return dark;
}
const sections = Array.from(document.querySelectorAll('section.finding')).map(s => ({
  id: s.id,
  frames: Array.from(s.querySelectorAll('figure.shot')).map(f => Number(f.dataset.frame)),
  roles: Array.from(s.querySelectorAll('figure.shot')).map(f =>
      f.classList.contains('shot-before') ? 'before' : f.classList.contains('shot-after') ? 'after' : 'inside'),
  missing: Array.from(s.querySelectorAll('.pic.missing')).map(m => Number(m.closest('figure').dataset.frame)),
  outlines: s.querySelectorAll('.pic .outline').length,
  pictures: s.querySelectorAll('.pic img').length,
}));
const images = Array.from(document.querySelectorAll('img[src]')).map(i => ({
  scheme: i.getAttribute('src').split(':')[0],
  complete: i.complete,
  width: i.naturalWidth,
  height: i.naturalHeight,
  in_strip: !!i.closest('.strip'),
}));
// The photosensitivity section as drawn: the chart's lines against its limit, in the
// drawing's coordinates (y grows downwards), and each failing window's filmstrip.
function photosensitivity() {
  const s = document.getElementById('photosensitivity');
  if (!s) return null;
  const svg = s.querySelector('svg.rate-chart');
  const limit = svg.querySelector('line.limit');
  const highest = cls => {
    const line = svg.querySelector('polyline.' + cls);
    const ys = line.getAttribute('points').trim().split(/\s+/).map(p => Number(p.split(',')[1]));
    return Math.min(...ys);
  };
  const box = svg.getBoundingClientRect();
  return {
    verdict: s.querySelector('.verdict').textContent,
    text: s.innerText,
    chart_width: box.width,
    chart_height: box.height,
    limit_y: Number(limit.getAttribute('y1')),
    general_top: highest('rate-general'),
    red_top: highest('rate-red'),
    windows: Array.from(s.querySelectorAll('.window')).map(w => ({
      id: w.id,
      frames: Array.from(w.querySelectorAll('figure.shot')).map(f => Number(f.dataset.frame)),
      pictures: w.querySelectorAll('.pic img').length,
      outlines: w.querySelectorAll('.pic .outline').length,
    })),
  };
}
return {
  title: document.title,
  heading: document.getElementById('input-name').textContent,
  inputs: Array.from(document.querySelectorAll('.inputs li')).map(li => li.textContent),
  body_text: document.body.innerText,
  table_links: Array.from(document.querySelectorAll('table.findings tbody tr td:first-child a'))
      .map(a => a.getAttribute('href')),
  lane_links: Array.from(document.querySelectorAll('.tl-finding')).map(a => a.getAttribute('href')),
  sections: sections,
  images: images,
  injected_images: document.querySelectorAll('img[src="x"]').length,
  scripts: document.scripts.length,
  canvas_height: document.querySelector('canvas.tl-canvas').getBoundingClientRect().height,
  alerted: !!window.__alerted,
  low_ink: lowInk(),
  photosensitivity: photosensitivity(),
};
"""


def save_section(driver, element_id, path):
    """A screenshot of one element of the page, however tall, at its place on the page."""
    rect = driver.execute_script(
        """const r = document.getElementById(arguments[0]).getBoundingClientRect();
           return {x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height};""",
        element_id,
    )
    shot = driver.execute_cdp_cmd(
        "Page.captureScreenshot",
        {"format": "png", "captureBeyondViewport": True, "clip": dict(rect, scale=1)},
    )
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))


def use_page(driver, facts):
    """Hovers the timeline, clicks the first finding span and opens the first picture."""
    canvas = driver.find_element(By.CSS_SELECTOR, "canvas.tl-canvas")
    ActionChains(driver).move_to_element(canvas).perform()
    tip = driver.find_element(By.CSS_SELECTOR, ".tl-tip")
    facts["tooltip"] = tip.text if tip.is_displayed() else ""
    spans = driver.find_elements(By.CSS_SELECTOR, ".tl-finding")
    if spans:
        driver.execute_script("arguments[0].click()", spans[0])
        facts["hash_after_span_click"] = driver.execute_script("return location.hash")
    buttons = driver.find_elements(By.CSS_SELECTOR, "button.pic")
    if buttons:
        driver.execute_script("arguments[0].click()", buttons[0])
        facts["viewer"] = driver.execute_script(
            """const v = document.getElementById('viewer'), i = v.querySelector('img');
               return new Promise(done => {
                 const report = () => done({visible: !v.hidden, width: i.naturalWidth,
                                            caption: v.querySelector('.viewer-caption').textContent});
                 if (i.complete) report(); else i.onload = i.onerror = report;
               });"""
        )
        driver.execute_script("document.querySelector('.viewer-close').click()")


def main(argv):
    pages = list(zip(argv[1::2], argv[2::2]))
    results = []
    with tempfile.TemporaryDirectory() as profile:
        driver = start_browser(profile)
        try:
            # Any alert the page might raise is recorded instead of shown.
            driver.execute_cdp_cmd(
                "Page.addScriptToEvaluateOnNewDocument",
                {"source": "window.alert = () => { window.__alerted = true; };"},
            )
            for page, screenshot in pages:
                driver.get("about:blank")
                requests_of(driver)  # drops what the browser did before the page
                driver.get_log("browser")
                driver.get("file://" + page)
                facts = driver.execute_script(FACTS)
                use_page(driver, facts)
                if facts.get("photosensitivity"):
                    save_section(driver, "photosensitivity", screenshot[: -len(".png")] + "-photosensitivity.png")
                driver.execute_script("window.scrollTo({top: 0, behavior: 'instant'})")
                driver.save_screenshot(screenshot)
                facts["requests"] = requests_of(driver)
                facts["errors"] = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
                results.append(facts)
        finally:
            driver.quit()
    print(json.dumps(results))


if __name__ == "__main__":
    main(sys.argv)
