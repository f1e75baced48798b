// The timed changes of a screencast page, played when the recording tool calls
// startShow() once the screencast runs. Each change is made in an animation frame, at most
// one a frame so that none is merged into the next one's picture, and logged with the
// time of its frame: the time animation frame callbacks are given, on performance.now()'s
// clock, the start of the frame. The compositor's frame times fall on the same frame
// grid, so the two differ by a constant delay, whichever moment of the frame the script
// ran in; the tool lines them up by the first change (the marker) and writes the flash
// times into the manifest. `made` is performance.now() when the change was made.
(function () {
  const log = [];
  window.showLog = log;
  window.showDone = false;
  // steps: [[ms after the marker, name, change], ...], the first at 0 being the marker.
  window.defineShow = function (steps) {
    window.startShow = function () {
      let start = null, next = 0;
      requestAnimationFrame(function tick(frame) {
        // The marker comes 100 ms into the loop: the first frame after a still spell can
        // show its change a frame later than the frames that follow it.
        if (start === null) start = frame + 100;
        // Half a frame early is on time: frames come every 16.7 ms.
        if (frame - start >= steps[next][0] - 8) {
          steps[next][2]();
          log.push({name: steps[next][1], at: steps[next][0], t: frame, made: performance.now()});
          next++;
        }
        if (next < steps.length) {
          requestAnimationFrame(tick);
        } else {
          window.showDone = true;
        }
      });
    };
  };
})();
