(function () {
  'use strict';

  // ---- Timeline -------------------------------------------------------------------
  // The data holds at most a few thousand points; each is one frame or a run of frames
  // with its lowest and highest similarity. Drawing folds them again per pixel column,
  // keeping both extremes, so a one-frame dip stays visible at any width.
  var data = JSON.parse(document.getElementById('timeline-data').textContent);
  var tl = document.getElementById('tl');
  var canvas = tl.querySelector('canvas');
  var tip = tl.querySelector('.tl-tip');
  var cursor = tl.querySelector('.tl-cursor');

  // LEFT and RIGHT match the margins of .tl-lane, whose finding links sit above the plot.
  var LEFT = 48, RIGHT = 16, TOP = 8, MAIN_H = 210, LANE_GAP = 26, LANE_H = 64, AXIS_H = 26;
  var SCENE_FILL = { STABLE: 'rgba(37,99,235,0.08)', ANIMATOR: 'rgba(217,119,6,0.13)', SPECIAL: 'rgba(124,58,237,0.10)' };
  var SCENE_INK = { STABLE: '#2563eb', ANIMATOR: '#b45309', SPECIAL: '#7c3aed' };
  var SERIES_INK = ['#0f766e', '#9333ea', '#c2410c', '#0369a1'];
  var count = data.x0.length;
  var byTime = data.axis === 'time';

  var simMax = 1;
  for (var i = 0; i < count; i++) { if (data.hi[i] > simMax) simMax = data.hi[i]; }
  simMax = Math.ceil(simMax * 4) / 4;

  var seriesRange = data.series.map(function (s) {
    var lo = Infinity, hi = -Infinity;
    for (var k = 0; k < count; k++) {
      if (s.lo[k] !== null && s.lo[k] < lo) lo = s.lo[k];
      if (s.hi[k] !== null && s.hi[k] > hi) hi = s.hi[k];
    }
    if (!(lo <= hi)) { lo = 0; hi = 1; }
    if (lo === hi) { lo -= 0.5; hi += 0.5; }
    return { lo: lo, hi: hi };
  });

  function totalHeight() { return TOP + MAIN_H + data.series.length * (LANE_GAP + LANE_H) + AXIS_H; }
  function plotWidth(w) { return Math.max(1, w - LEFT - RIGHT); }
  function xOf(v, w) {
    if (!(data.max > data.min)) return LEFT + plotWidth(w) / 2;
    return LEFT + (v - data.min) / (data.max - data.min) * plotWidth(w);
  }
  function laneTop(s) { return TOP + MAIN_H + LANE_GAP + s * (LANE_GAP + LANE_H); }

  function fmtTime(ms) {
    var neg = ms < 0; ms = Math.abs(ms);
    var s = Math.floor(ms / 1000), milli = Math.round(ms - s * 1000);
    var mm = ('00' + milli).slice(-3);
    var text;
    if (s < 60) text = s + '.' + mm + ' s';
    else if (s < 3600) text = Math.floor(s / 60) + ':' + ('0' + (s % 60)).slice(-2) + '.' + mm;
    else text = Math.floor(s / 3600) + ':' + ('0' + Math.floor(s / 60) % 60).slice(-2) + ':' + ('0' + (s % 60)).slice(-2) + '.' + mm;
    return (neg ? '-' : '') + text;
  }
  function fmtNum(v) {
    if (v === null) return '–';
    var a = Math.abs(v);
    return a !== 0 && (a < 0.001 || a >= 1e6) ? v.toExponential(3) : String(Math.round(v * 1000) / 1000);
  }

  // Per pixel column: lowest and highest value of the points that fall into it.
  function columns(lo, hi, w) {
    var cols = [];
    var last = null;
    for (var k = 0; k < count; k++) {
      if (lo[k] === null) { last = null; cols.push(null); continue; }
      var c0 = Math.round(xOf(data.x0[k], w)), c1 = Math.round(xOf(data.x1[k], w));
      for (var c = c0; c <= c1; c++) {
        if (last && last.c === c) {
          last.lo = Math.min(last.lo, lo[k]);
          last.hi = Math.max(last.hi, hi[k]);
        } else {
          last = { c: c, lo: lo[k], hi: hi[k] };
          cols.push(last);
        }
      }
    }
    return cols;
  }

  // Draws a value range as two edges (highest and lowest per column) with the band
  // between them filled; runs separated by null values are drawn apart.
  function drawRange(ctx, cols, yOf, ink, fill, dots) {
    var runs = [[]];
    cols.forEach(function (col) {
      if (col === null) { if (runs[runs.length - 1].length) runs.push([]); return; }
      runs[runs.length - 1].push(col);
    });
    runs.forEach(function (run) {
      if (!run.length) return;
      ctx.beginPath();
      run.forEach(function (col, k) { ctx[k ? 'lineTo' : 'moveTo'](col.c + 0.5, yOf(col.hi)); });
      for (var k = run.length - 1; k >= 0; k--) ctx.lineTo(run[k].c + 0.5, yOf(run[k].lo));
      ctx.closePath();
      ctx.fillStyle = fill;
      ctx.fill();
      ['hi', 'lo'].forEach(function (edge) {
        ctx.beginPath();
        run.forEach(function (col, k) { ctx[k ? 'lineTo' : 'moveTo'](col.c + 0.5, yOf(col[edge])); });
        if (run.length === 1) ctx.lineTo(run[0].c + 1.5, yOf(run[0][edge]));
        ctx.strokeStyle = ink;
        ctx.lineWidth = 1.4;
        ctx.lineJoin = 'round';
        ctx.stroke();
      });
      if (dots) {
        ctx.fillStyle = ink;
        run.forEach(function (col) {
          ctx.beginPath();
          ctx.arc(col.c + 0.5, yOf(col.lo), 2.4, 0, 2 * Math.PI);
          ctx.fill();
        });
      }
    });
  }

  // Tick steps: on a time axis steps a clock reader expects (ms, s, min, h), otherwise
  // 1, 2 and 5 times a power of ten.
  var TIME_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000,
                    60000, 120000, 300000, 600000, 900000, 1800000, 3600000];
  function niceStep(span, pixels, minGap) {
    var target = span * minGap / Math.max(pixels, 1);
    if (byTime) {
      for (var t = 0; t < TIME_STEPS.length; t++) { if (TIME_STEPS[t] >= target) return TIME_STEPS[t]; }
      return Math.ceil(target / 3600000) * 3600000;
    }
    var pow = Math.pow(10, Math.floor(Math.log10(Math.max(target, 1e-9))));
    var steps = [1, 2, 5, 10];
    for (var k = 0; k < steps.length; k++) { if (steps[k] * pow >= target) return steps[k] * pow; }
    return 10 * pow;
  }

  function xLabel(v, step) {
    if (!byTime) return String(Math.round(v));
    if (data.max < 60000) {
      var decimals = step >= 1000 ? 0 : step >= 100 ? 1 : step >= 10 ? 2 : 3;
      return (v / 1000).toFixed(decimals) + ' s';
    }
    var s = Math.round(v / 1000);
    if (s >= 3600) return Math.floor(s / 3600) + ':' + ('0' + Math.floor(s / 60) % 60).slice(-2) + ':' + ('0' + (s % 60)).slice(-2);
    return Math.floor(s / 60) + ':' + ('0' + (s % 60)).slice(-2);
  }

  function draw() {
    var w = tl.clientWidth, h = totalHeight();
    var dpr = window.devicePixelRatio || 1;
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
    canvas.style.height = h + 'px';
    var ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    ctx.font = '11px system-ui, -apple-system, "Segoe UI", Roboto, Arial, sans-serif';
    var pw = plotWidth(w);
    var bottom = TOP + MAIN_H + data.series.length * (LANE_GAP + LANE_H);

    // Scenes as bands behind everything, named along the top when there is room.
    data.scenes.forEach(function (s) {
      var a = xOf(s.x0, w), b = Math.max(xOf(s.x1, w), a + 1);
      ctx.fillStyle = SCENE_FILL[s.kind] || 'rgba(100,116,139,0.08)';
      ctx.fillRect(a, TOP, b - a, bottom - TOP);
      ctx.fillStyle = SCENE_INK[s.kind] || '#64748b';
      ctx.fillRect(a, TOP, b - a, 3);
      if (b - a > 70) {
        ctx.textAlign = 'left';
        ctx.textBaseline = 'top';
        ctx.fillText(s.kind, a + 5, TOP + 6);
      }
    });

    // Findings as red spans across every lane.
    data.findings.forEach(function (f) {
      var a = xOf(f.x0, w), b = xOf(f.x1, w);
      if (b - a < 3) { var m = (a + b) / 2; a = m - 1.5; b = m + 1.5; }
      ctx.fillStyle = 'rgba(220,38,38,0.16)';
      ctx.fillRect(a, TOP, b - a, bottom - TOP);
      ctx.fillStyle = 'rgba(220,38,38,0.75)';
      ctx.fillRect(a, TOP, 1, bottom - TOP);
      ctx.fillRect(b - 1, TOP, 1, bottom - TOP);
    });

    // Similarity: grid, scale and values.
    var simY = function (v) { return TOP + MAIN_H - (v / simMax) * (MAIN_H - 22); };
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (var g = 0; g <= simMax + 1e-9; g += 0.25) {
      var y = Math.round(simY(g)) + 0.5;
      ctx.strokeStyle = g === 0 ? '#cbd5e1' : '#e8ecf1';
      ctx.lineWidth = 1;
      ctx.beginPath(); ctx.moveTo(LEFT, y); ctx.lineTo(LEFT + pw, y); ctx.stroke();
      if (Math.abs(g * 2 - Math.round(g * 2)) < 1e-9) {
        ctx.fillStyle = '#66717f';
        ctx.fillText(g.toFixed(1), LEFT - 8, y);
      }
    }
    ctx.save();
    ctx.translate(12, TOP + MAIN_H / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = 'center';
    ctx.fillStyle = '#66717f';
    ctx.fillText('similarity', 0, 0);
    ctx.restore();
    var simCols = columns(data.lo, data.hi, w);
    drawRange(ctx, simCols, simY, '#0f172a', 'rgba(15,23,42,0.25)', simCols.length > 0 && pw / simCols.length >= 6);

    // Extra series, each in its own lane with its own scale.
    data.series.forEach(function (s, k) {
      var top = laneTop(k), range = seriesRange[k];
      var yOf = function (v) { return top + LANE_H - 4 - (v - range.lo) / (range.hi - range.lo) * (LANE_H - 20); };
      ctx.strokeStyle = '#cbd5e1';
      ctx.beginPath(); ctx.moveTo(LEFT, top + LANE_H + 0.5); ctx.lineTo(LEFT + pw, top + LANE_H + 0.5); ctx.stroke();
      ctx.textAlign = 'left';
      ctx.textBaseline = 'top';
      ctx.fillStyle = SERIES_INK[k % SERIES_INK.length];
      ctx.fillText(s.name, LEFT + 4, top + 1);
      ctx.textAlign = 'right';
      ctx.textBaseline = 'middle';
      ctx.fillStyle = '#66717f';
      ctx.fillText(fmtNum(range.hi), LEFT - 8, yOf(range.hi));
      ctx.fillText(fmtNum(range.lo), LEFT - 8, yOf(range.lo));
      var ink = SERIES_INK[k % SERIES_INK.length];
      var cols = columns(s.lo, s.hi, w);
      drawRange(ctx, cols, yOf, ink, ink + '40', cols.length > 0 && pw / cols.length >= 6);
    });

    // The x axis: time since the start of the recording, or the frame number.
    var span = data.max - data.min;
    ctx.strokeStyle = '#94a3b8';
    ctx.beginPath(); ctx.moveTo(LEFT, bottom + 0.5); ctx.lineTo(LEFT + pw, bottom + 0.5); ctx.stroke();
    ctx.fillStyle = '#66717f';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    if (span > 0) {
      var step = niceStep(span, pw, 90);
      if (!byTime) step = Math.max(1, Math.round(step));
      for (var v = Math.ceil(data.min / step) * step; v <= data.max + step * 1e-6; v += step) {
        var x = Math.round(xOf(v, w)) + 0.5;
        ctx.beginPath(); ctx.moveTo(x, bottom); ctx.lineTo(x, bottom + 4); ctx.stroke();
        ctx.fillText(xLabel(v, step), x, bottom + 7);
      }
    }
    ctx.textAlign = 'right';
    ctx.fillText(byTime ? '' : 'frame', LEFT - 8, bottom + 7);

    cursor.style.top = canvas.offsetTop + TOP + 'px';
    cursor.style.height = (bottom - TOP) + 'px';
  }

  // The point nearest to a position on the canvas.
  function nearest(px) {
    var w = tl.clientWidth, best = -1, bestDist = Infinity;
    var lo = 0, hi = count - 1;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (xOf(data.x1[mid], w) < px) lo = mid + 1; else hi = mid;
    }
    for (var k = Math.max(0, lo - 1); k <= Math.min(count - 1, lo + 1); k++) {
      var a = xOf(data.x0[k], w), b = xOf(data.x1[k], w);
      var d = px < a ? a - px : px > b ? px - b : 0;
      if (d < bestDist) { bestDist = d; best = k; }
    }
    return best;
  }

  function sceneOf(frame) {
    for (var k = 0; k < data.scenes.length; k++) {
      var s = data.scenes[k];
      if (frame >= s.start && frame < s.end) return s;
    }
    return null;
  }

  function line(cls, text) {
    var div = document.createElement('div');
    div.className = cls;
    div.textContent = text;
    tip.appendChild(div);
  }

  function showTip(ev) {
    if (!count) return;
    var rect = canvas.getBoundingClientRect();
    var px = ev.clientX - rect.left;
    var k = nearest(px);
    if (k < 0) return;
    var w = tl.clientWidth;
    var single = data.first[k] === data.last[k];
    tip.textContent = '';
    if (single) {
      line('t', 'Frame ' + data.first[k]);
      if (byTime) line('d', fmtTime(data.x0[k]));
      line('d', 'similarity ' + data.lo[k].toFixed(3));
    } else {
      line('t', 'Frames ' + data.first[k] + '–' + data.last[k]);
      if (byTime) line('d', fmtTime(data.x0[k]) + ' – ' + fmtTime(data.x1[k]));
      if (data.lo[k] === data.hi[k]) {
        line('d', 'similarity ' + data.lo[k].toFixed(3));
      } else {
        line('d', 'similarity ' + data.lo[k].toFixed(3) + ' – ' + data.hi[k].toFixed(3));
        line('d', 'lowest at frame ' + data.lowest[k]);
      }
    }
    data.series.forEach(function (s) {
      var text = single || s.lo[k] === s.hi[k] ? fmtNum(s.lo[k]) : fmtNum(s.lo[k]) + ' – ' + fmtNum(s.hi[k]);
      line('d', s.name + ' ' + text);
    });
    var scene = sceneOf(data.first[k]);
    line('d', scene ? 'scene ' + scene.index + ' · ' + scene.kind : 'outside every scene');
    var cx = (xOf(data.x0[k], w) + xOf(data.x1[k], w)) / 2;
    cursor.style.left = Math.round(cx) + 'px';
    cursor.hidden = false;
    tip.hidden = false;
    var left = cx + 14;
    if (left + tip.offsetWidth > w) left = cx - 14 - tip.offsetWidth;
    tip.style.left = Math.max(0, left) + 'px';
    tip.style.top = (canvas.offsetTop + ev.clientY - rect.top + 12) + 'px';
  }

  canvas.addEventListener('mousemove', showTip);
  canvas.addEventListener('mouseleave', function () { tip.hidden = true; cursor.hidden = true; });
  window.addEventListener('resize', draw);
  draw();

  // ---- Frame viewer ---------------------------------------------------------------
  var views = JSON.parse(document.getElementById('frame-views').textContent);
  var viewer = document.getElementById('viewer');
  var viewImg = viewer.querySelector('img');
  var viewOutline = viewer.querySelector('.outline');
  var caption = viewer.querySelector('.viewer-caption');
  var strip = [], at = 0;

  function show(k) {
    at = (k + strip.length) % strip.length;
    var button = strip[at];
    var figure = button.closest('figure');
    viewImg.src = views[button.getAttribute('data-frame')] || button.querySelector('img').src;
    var parts = [];
    figure.querySelectorAll('figcaption > *').forEach(function (el) { parts.push(el.textContent); });
    caption.textContent = parts.join(' · ') + ' · ' + figure.title;
    var outline = button.querySelector('.outline');
    viewOutline.hidden = !outline;
    if (outline) viewOutline.style.cssText = outline.style.cssText;
    viewer.hidden = false;
  }
  function close() { viewer.hidden = true; viewImg.removeAttribute('src'); }

  document.addEventListener('click', function (ev) {
    var button = ev.target.closest('button.pic');
    if (button) {
      strip = Array.prototype.slice.call(button.closest('.strip').querySelectorAll('button.pic'));
      show(strip.indexOf(button));
      return;
    }
    if (viewer.hidden) return;
    var step = ev.target.closest('[data-step]');
    if (step) { show(at + Number(step.getAttribute('data-step'))); return; }
    if (ev.target.closest('.viewer-close') || ev.target === viewer) close();
  });
  document.addEventListener('keydown', function (ev) {
    if (viewer.hidden) return;
    if (ev.key === 'Escape') close();
    else if (ev.key === 'ArrowLeft') show(at - 1);
    else if (ev.key === 'ArrowRight') show(at + 1);
  });
})();
