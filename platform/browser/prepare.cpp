// The page made ready for a whole-page capture and put back afterwards (see
// prepare.h). Everything the preparation changes in the document is kept in
// this service's own script world of the page (`scrollsnapPrepared`), out of
// the page's reach, so that the release puts back exactly what was there.
#include "platform/browser/prepare.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/browser/browser_internal.h"

namespace ss::browser {
namespace {

using Clock = std::chrono::steady_clock;

// How long nothing may have moved (requests, the document) for the page to
// count as ready, and how often that is asked.
constexpr int kQuietMs = 200;
// The same when the page's own record says what it has asked to happen.
constexpr int kKnownQuietMs = 50;
constexpr int kPollMs = 20;

// What the page still waits for: the document's own load, web fonts, images
// not yet loaded or decoded. Images that have loaded are decoded once each.
// A lazy image the browser has not begun to load (out of view: no source
// chosen yet) waits for nothing but a scroll, and is not waited for.
constexpr const char* kPendingScript = R"((() => {
  const pending = [];
  if (document.readyState !== 'complete') pending.push('the document');
  if (document.fonts && document.fonts.status === 'loading') pending.push('web fonts');
  const s = window.scrollsnapDecoding || (window.scrollsnapDecoding = {done: new WeakSet(), busy: 0});
  let images = 0;
  for (const img of document.images) {
    if (!img.complete) {
      if (!(img.loading === 'lazy' && !img.currentSrc)) ++images;
      continue;
    }
    if (s.done.has(img) || !img.currentSrc || !img.naturalWidth) continue;
    s.done.add(img);
    ++s.busy;
    img.decode().catch(() => {}).finally(() => { --s.busy; });
  }
  images += s.busy;
  if (images) pending.push(images === 1 ? '1 image' : images + ' images');
  return pending;
})())";

// The main scroller of a page whose document does not scroll: the element
// under the window's middle (or any point of a grid over it) that scrolls
// and covers at least half the window; of several, the largest. Null when
// the document scrolls or no such element exists.
constexpr const char* kMainScrollerFunction = R"(function scrollsnapMainScroller() {
  const vw = innerWidth, vh = innerHeight;
  const root = document.scrollingElement || document.documentElement;
  if (!root || root.scrollHeight > vh + 1) return null;
  const scrolls = (el) => {
    if (el.scrollHeight <= el.clientHeight + 1) return false;
    const o = getComputedStyle(el).overflowY;
    return o === 'auto' || o === 'scroll' || o === 'overlay';
  };
  const area = (el) => {
    const r = el.getBoundingClientRect();
    return Math.max(0, Math.min(r.right, vw) - Math.max(r.left, 0)) *
           Math.max(0, Math.min(r.bottom, vh) - Math.max(r.top, 0));
  };
  const seen = new Set();
  let best = null, bestArea = 0;
  for (const fx of [0.5, 0.25, 0.75]) for (const fy of [0.5, 0.25, 0.75]) {
    for (const hit of document.elementsFromPoint(vw * fx, vh * fy)) {
      for (let el = hit; el && el !== root; el = el.parentElement) {
        if (seen.has(el)) continue;
        seen.add(el);
        if (!scrolls(el)) continue;
        const a = area(el);
        if (a > bestArea) { best = el; bestArea = a; }
      }
    }
  }
  return best && bestArea >= 0.5 * vw * vh ? best : null;
})";

// Lazy images and frames made eager (their attribute kept for the release).
constexpr const char* kEagerScript = R"((() => {
  const p = window.scrollsnapPrepared || (window.scrollsnapPrepared = {});
  p.lazy = [];
  for (const el of document.querySelectorAll('img[loading], iframe[loading]')) {
    if (el.loading !== 'lazy') continue;
    p.lazy.push([el, el.getAttribute('loading')]);
    el.loading = 'eager';
  }
  return p.lazy.length;
})())";

// Scrolls the page (or its main scroller) through from row `from`, a little
// less than a window at a time, one frame at each place (what the page
// observes or hears of the scrolling runs at that frame's end), down to the
// bottom as it grows or to the height bound. Where it started is kept for
// kScrollBackScript. Tells where it stopped, and whether the bound stopped
// a page that grew as it was scrolled (a page as tall from the start is
// whole, though taller than the bound).
constexpr const char* kScrollThroughScript = R"((async (limit, from) => {
  const scroller = %MAIN%();
  const el = scroller || document.scrollingElement || document.documentElement;
  if (!el) return {y: 0, cut: false};
  const p = window.scrollsnapPrepared || (window.scrollsnapPrepared = {});
  if (!p.through) p.through = {el, x: el.scrollLeft, y: el.scrollTop, height: el.scrollHeight};
  const view = scroller ? el.clientHeight : innerHeight;
  const step = Math.max(1, Math.floor(view * 0.85));
  const settled = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  // At the bottom, the page is given a moment (two frames and their tasks)
  // to add what it adds there.
  const grew = async () => {
    const h = el.scrollHeight;
    await settled();
    await settled();
    return el.scrollHeight > h;
  };
  let y = Math.max(0, from), cut = false;
  for (let guard = 0; guard < 100000; ++guard) {
    if (y + view >= el.scrollHeight && !(y > 0 && await grew())) break;
    if (y + view >= limit) { cut = el.scrollHeight > p.through.height; break; }
    y = Math.min(y + step, el.scrollHeight - view, limit);
    el.scrollTop = y;
    await settled();
  }
  return {y, height: el.scrollHeight, cut};
}))";

// The page's height as the scroll-through sees it.
constexpr const char* kScrolledHeightScript = R"((() => {
  const p = window.scrollsnapPrepared;
  return p && p.through ? p.through.el.scrollHeight : 0;
})())";

// Back where the scroll-through started.
constexpr const char* kScrollBackScript = R"((async () => {
  const p = window.scrollsnapPrepared;
  if (!p || !p.through) return false;
  p.through.el.scrollTop = p.through.y;
  p.through.el.scrollLeft = p.through.x;
  p.through = null;
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  return true;
})())";

// How long, at the bottom, requests the scrolling started are waited for
// when they may bring more of the page (a feed's next part), each time.
constexpr int kGrowthWaitMs = 5000;

// The main scroller grown to its whole height: it and its ancestors lose
// their fixed heights and what clips them vertically; what each had in its
// style attribute is kept.
constexpr const char* kUnrollScript = R"((() => {
  const p = window.scrollsnapPrepared || (window.scrollsnapPrepared = {});
  const el = %MAIN%();
  if (!el) return false;
  p.scroller = [el, el.scrollLeft, el.scrollTop];
  p.unrolled = [];
  el.scrollTop = 0;
  const chain = [];
  for (let n = el; n; n = n.parentElement) chain.push([n, getComputedStyle(n)]);
  for (const [n, cs] of chain) {
    p.unrolled.push([n, n.getAttribute('style')]);
    const set = (name, value) => n.style.setProperty(name, value, 'important');
    set('height', 'auto');
    set('max-height', 'none');
    // A horizontal clip stays, without making the vertical overflow scroll.
    set('overflow-x', cs.overflowX === 'visible' ? 'visible' : 'clip');
    set('overflow-y', 'visible');
    if (cs.position === 'fixed' || cs.position === 'absolute') {
      set('position', 'absolute');
      set('bottom', 'auto');
    }
  }
  return true;
})())";

// Animations and transitions at their end (endless ones at their start),
// with each one's time and state kept; the caret hidden.
constexpr const char* kStillScript = R"((() => {
  const p = window.scrollsnapPrepared || (window.scrollsnapPrepared = {});
  p.animations = [];
  for (const a of document.getAnimations()) {
    p.animations.push([a, a.currentTime, a.playState]);
    try {
      const t = a.effect ? a.effect.getComputedTiming() : null;
      if (t && t.endTime === Infinity) { a.pause(); a.currentTime = 0; } else a.finish();
    } catch (e) {}
  }
  // SVG animations (SMIL) at the end of the last one that ends; a drawing
  // whose animations repeat for ever is held where it is.
  p.svgs = [];
  for (const svg of document.querySelectorAll('svg')) {
    if (svg.ownerSVGElement || typeof svg.pauseAnimations !== 'function') continue;
    const animations = svg.querySelectorAll('animate, animateTransform, animateMotion, animateColor, set');
    if (!animations.length) continue;
    let end = 0;
    for (const el of animations) {
      let begin = 0, dur = 0;
      try { begin = el.getStartTime(); } catch (e) { continue; }
      try { dur = el.getSimpleDuration(); } catch (e) {}
      const repeat = el.getAttribute('repeatCount');
      if (repeat === 'indefinite' || el.getAttribute('repeatDur') === 'indefinite') continue;
      end = Math.max(end, begin + dur * (repeat ? Number(repeat) || 1 : 1));
    }
    p.svgs.push([svg, svg.getCurrentTime(), svg.animationsPaused()]);
    svg.pauseAnimations();
    if (end > svg.getCurrentTime()) svg.setCurrentTime(end);
  }
  const style = document.createElement('style');
  style.textContent = '*, *::before, *::after { caret-color: transparent !important; }';
  (document.head || document.documentElement).appendChild(style);
  p.caretStyle = style;
  return p.animations.length;
})())";

// Elements fixed to the window's bottom edge (found along its bottom rows):
// hidden, or moved below the content in the layout they have (mode 0).
constexpr const char* kBottomFixedScript = R"(((mode) => {
  const p = window.scrollsnapPrepared || (window.scrollsnapPrepared = {});
  const vw = innerWidth, vh = innerHeight;
  const root = document.scrollingElement || document.documentElement;
  const found = new Set();
  for (const y of [vh - 2, vh - 24]) for (let i = 0; i <= 10; ++i) {
    const x = Math.min(vw - 2, Math.max(1, vw * i / 10));
    for (const hit of document.elementsFromPoint(x, y)) {
      for (let el = hit; el && el !== document.body && el !== document.documentElement; el = el.parentElement) {
        if (getComputedStyle(el).position !== 'fixed') continue;
        const r = el.getBoundingClientRect();
        if (r.bottom >= vh - 80 && r.top >= vh * 0.4 && r.height > 0) found.add(el);
        break;
      }
    }
  }
  const els = [...found];
  p.fixed = els.map((el) => [el, el.getAttribute('style')]);
  if (!els.length) return 0;
  if (mode === 2) {
    for (const el of els) el.style.setProperty('visibility', 'hidden', 'important');
    return els.length;
  }
  const rects = els.map((el) => el.getBoundingClientRect());
  const bottom = Math.max(root.scrollHeight, document.body ? document.body.scrollHeight : 0);
  const top0 = Math.min(...rects.map((r) => r.top));
  els.forEach((el, i) => {
    const r = rects[i];
    const set = (name, value) => el.style.setProperty(name, value, 'important');
    const wantTop = bottom + (r.top - top0), wantLeft = r.left + scrollX;
    set('position', 'absolute');
    set('bottom', 'auto');
    set('right', 'auto');
    set('margin', '0');
    // The box measured is the border box, and it is the one set.
    set('box-sizing', 'border-box');
    set('width', r.width + 'px');
    set('height', r.height + 'px');
    set('top', wantTop + 'px');
    set('left', wantLeft + 'px');
    // Placed against whatever block contains it now: corrected by where it
    // came out.
    const q = el.getBoundingClientRect();
    set('top', (wantTop + (wantTop - (q.top + scrollY))) + 'px');
    set('left', (wantLeft + (wantLeft - (q.left + scrollX))) + 'px');
  });
  return els.length;
}))";

// Everything put back, in the reverse order of the changes.
constexpr const char* kRestoreScript = R"((() => {
  const p = window.scrollsnapPrepared;
  if (!p) return false;
  const putBack = (list) => {
    for (const [el, style] of (list || []).slice().reverse()) {
      if (style === null) el.removeAttribute('style'); else el.setAttribute('style', style);
    }
  };
  putBack(p.fixed);
  if (p.caretStyle) p.caretStyle.remove();
  for (const [svg, time, paused] of p.svgs || []) {
    try {
      svg.setCurrentTime(time);
      if (!paused) svg.unpauseAnimations();
    } catch (e) {}
  }
  for (const [a, time, state] of p.animations || []) {
    try {
      if (time !== null) a.currentTime = time;
      if (state === 'running') a.play(); else if (state === 'paused') a.pause();
    } catch (e) {}
  }
  putBack(p.unrolled);
  if (p.scroller) { p.scroller[0].scrollLeft = p.scroller[1]; p.scroller[0].scrollTop = p.scroller[2]; }
  for (const [el, value] of p.lazy || []) {
    if (value === null) el.removeAttribute('loading'); else el.setAttribute('loading', value);
  }
  if (p.scroll) scrollTo(p.scroll[0], p.scroll[1]);
  window.scrollsnapPrepared = null;
  return true;
})())";

// What the page's own world tells of what it has asked to happen soon
// (PageActivityScript): timers and animation frames due within 3 s of the
// load, its intersection observers and scroll listeners. Null when the
// page has no record of it (a page opened before the record was set up).
constexpr const char* kActivityQuery = R"((() => {
  const a = window[Symbol.for('scrollsnap.activity')];
  if (!a) return null;
  const now = performance.now(), until = (a.loadedAt || now) + 3000;
  let timers = 0;
  // (A timer more than a second overdue was ended some other way.)
  for (const due of a.timers.values()) if (due <= until && due > now - 1000) ++timers;
  // (A loop of frames is one whose last frame was asked for lately: a busy
  // machine draws frames far apart.)
  return {timers, frames: now - a.frameAt < 250 && now < until, observers: a.observers, listeners: a.listeners};
})())";

struct PageActivity {
  bool known = false;
  int timers = 0;
  bool frames = false;
  int observers = 0;
  int listeners = 0;
};

PageActivity ReadPageActivity(Tab& tab) {
  PageActivity activity;
  Json r;
  if (Failed(tab.Call("Runtime.evaluate", {{"expression", kActivityQuery}, {"returnByValue", true}, {"silent", true}},
                      &r, 10000)))
    return activity;
  const Json& value = devtools::ObjectOr(devtools::ObjectOr(r, "result"), "value");
  if (!value.is_object() || value.empty()) return activity;
  activity.known = true;
  activity.timers = devtools::Int32Or(value, "timers", 0);
  const Json* frames = devtools::Member(value, "frames");
  activity.frames = frames && frames->is_boolean() && frames->get<bool>();
  activity.observers = devtools::Int32Or(value, "observers", 0);
  activity.listeners = devtools::Int32Or(value, "listeners", 0);
  return activity;
}

// Tells the page's own world that the capture scrolls it through (what
// scrolling revealed stays revealed) or is done with it.
void HoldRevealed(Tab& tab, bool holding) {
  tab.Call("Runtime.evaluate",
           {{"expression", std::string("(() => { const a = window[Symbol.for('scrollsnap.activity')]; if (a) { "
                                       "a.holding = ") +
                               (holding ? "true" : "false; a.seen = new WeakSet()") + "; } })()"},
            {"silent", true}},
           nullptr, 10000);
}

std::string WithMainScroller(const char* script) {
  std::string s = script;
  const std::string mark = "%MAIN%()";
  const std::string call = std::string("(") + kMainScrollerFunction + ")()";
  for (std::size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), call);
  return s;
}

// Waits until the page is ready, or the deadline; the notice names what was
// still pending then.
HRESULT AwaitReady(DocContext& ctx, Clock::time_point deadline, int boundMs) {
  Tab& tab = *ctx.tab();
  for (;;) {
    Json v;
    HRESULT hr = ctx.Evaluate(kPendingScript, true, &v);
    if (Failed(hr)) return hr;
    std::vector<std::string> pending;
    if (const Json* list = devtools::ArrayMember(v, "value"))
      for (const Json& item : *list)
        if (item.is_string()) pending.push_back(item.get<std::string>());
    int requests = 0;
    const int networkQuiet = tab.NetworkQuietMs(&requests);
    if (requests > 0) pending.insert(pending.begin(), requests == 1 ? "1 request" : std::to_string(requests) + " requests");
    // What the page has asked to happen soon is waited for; with that known,
    // a shorter quiet suffices.
    const PageActivity activity = ReadPageActivity(tab);
    if (activity.timers > 0) pending.push_back(activity.timers == 1 ? "1 timer" : std::to_string(activity.timers) + " timers");
    if (activity.frames) pending.push_back("animation frames");
    const int quietMs = activity.known ? kKnownQuietMs : kQuietMs;
    const int documentQuiet = tab.DocumentQuietMs();
    const int wait = std::max({0, quietMs - networkQuiet, quietMs - documentQuiet});
    if (pending.empty() && wait == 0) return S_OK;
    if (Clock::now() >= deadline) {
      if (documentQuiet < kQuietMs) pending.push_back("changes to the document");
      if (pending.empty()) pending.push_back("requests");
      std::string list;
      for (const std::string& p : pending) list += (list.empty() ? "" : ", ") + p;
      Notice("the page was not ready after " + std::to_string(boundMs / 1000) + "." +
             std::to_string(boundMs % 1000 / 100) + " s (still pending: " + list + "); it is captured as it is.");
      return S_FALSE;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    usleep(static_cast<useconds_t>(std::clamp<long long>(pending.empty() ? wait : kPollMs, 1, std::max<long long>(1, left)) * 1000));
  }
}

// Scrolls the page through to its bottom (or the height bound) and back.
// At the bottom, requests the scrolling started and still in flight may
// bring the page's next part: they are waited for (each time at most
// kGrowthWaitMs), and a page that grew meanwhile is followed on down.
HRESULT ScrollThrough(DocContext& ctx, int limit, int boundMs) {
  Tab& tab = *ctx.tab();
  // A page on which nothing observes or hears scrolling gains nothing by
  // it (its lazy images and frames load without it, made eager).
  const PageActivity activity = ReadPageActivity(tab);
  if (activity.known && activity.observers == 0 && activity.listeners == 0) return S_OK;
  HoldRevealed(tab, true);
  const std::string through = "(" + WithMainScroller(kScrollThroughScript) + ")(" + std::to_string(limit) + ", ";
  int from = 0;
  HRESULT hr = S_OK;
  for (int pass = 0; pass < 1000; ++pass) {
    const Clock::time_point started = Clock::now();
    Json r;
    if (Failed(hr = ctx.EvaluateAwait(through + std::to_string(from) + ")", &r, std::max(30000, boundMs + 20000))))
      return hr;
    if (devtools::Member(r, "cut") && r["cut"].is_boolean() && r["cut"].get<bool>()) {
      Notice("the page kept growing as it was scrolled through; it was followed down to " + std::to_string(limit) +
             " pixels, and what it would add below is not in the picture.");
      break;
    }
    const int y = devtools::Int32Or(r, "y", 0);
    const int height = devtools::Int32Or(r, "height", 0);
    if (tab.RequestsInFlightSince(started) == 0) break;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kGrowthWaitMs);
    while (tab.RequestsInFlightSince(started) > 0 && Clock::now() < until) usleep(kPollMs * 1000);
    // What the answers bring is added within a moment.
    Json grown;
    int now = 0;
    for (int i = 0; i < 25 && now <= height; ++i) {
      if (Failed(hr = ctx.Evaluate(kScrolledHeightScript, true, &grown))) return hr;
      now = devtools::Int32Or(grown, "value", 0);
      if (now <= height) usleep(kPollMs * 1000);
    }
    if (now <= height || y >= limit) break;
    from = y;
  }
  Json ignored;
  return ctx.EvaluateAwait(kScrollBackScript, &ignored, 10000);
}

}  // namespace

HRESULT PreparePage(DocContext& ctx, const PagePreparation& options) {
  HRESULT hr = ctx.Check();
  if (Failed(hr)) return hr;
  Tab& tab = *ctx.tab();
  Json ignored;
  if (Failed(hr = ctx.Evaluate("(window.scrollsnapPrepared = {scroll: [scrollX, scrollY]}, true)", true, &ignored)))
    return hr;
  if (options.colorScheme != PagePreparation::ColorScheme::System) {
    const char* scheme = options.colorScheme == PagePreparation::ColorScheme::Dark ? "dark" : "light";
    if (Failed(hr = tab.Call("Emulation.setEmulatedMedia",
                             {{"features", Json::array({{{"name", "prefers-color-scheme"}, {"value", scheme}}})}},
                             nullptr)))
      return hr;
    tab.colorSchemeSet = true;
  }
  if (options.loadLazyContent && Failed(hr = ctx.Evaluate(kEagerScript, true, &ignored))) return hr;

  const int bound = std::max(0, options.readyTimeoutMs);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bound);
  bool ready = true;
  if (bound > 0) {
    if (Failed(hr = AwaitReady(ctx, deadline, bound))) return hr;
    ready = hr == S_OK;
  }
  if (options.loadLazyContent) {
    if (Failed(hr = ScrollThrough(ctx, std::max(1, options.followHeightLimit), bound))) return hr;
    // What the scrolling brought in loads within what is left of the bound
    // (a page that was not ready before gets no second notice).
    if (ready && bound > 0 && Failed(hr = AwaitReady(ctx, deadline, bound))) return hr;
  }
  if (options.unrollScrollers && Failed(hr = ctx.Evaluate(WithMainScroller(kUnrollScript), true, &ignored))) return hr;
  if (options.finishAnimations && Failed(hr = ctx.Evaluate(kStillScript, true, &ignored))) return hr;
  if (options.bottomFixed != PagePreparation::BottomFixed::InPlace) {
    const int mode = options.bottomFixed == PagePreparation::BottomFixed::Hidden ? 2 : 0;
    if (Failed(hr = ctx.Evaluate(std::string(kBottomFixedScript) + "(" + std::to_string(mode) + ")", true, &ignored)))
      return hr;
  }
  return S_OK;
}

HRESULT RestorePreparedPage(DocContext& ctx) {
  Tab& tab = *ctx.tab();
  HRESULT result = S_OK;
  if (tab.Open()) HoldRevealed(tab, false);
  if (Succeeded(ctx.Check())) {
    Json ignored;
    result = ctx.Evaluate(kRestoreScript, true, &ignored);
  }
  if (tab.colorSchemeSet.exchange(false) && tab.Open()) {
    // Back to the run's own colour scheme (none: the system's).
    HRESULT hr = tab.Call("Emulation.setEmulatedMedia", {{"features", tab.BaseMediaFeatures()}}, nullptr);
    if (Succeeded(result)) result = hr;
  }
  return result;
}

const char* PageActivityScript() {
  // In the page's own world, before its first script: what it has asked to
  // happen soon. Timers and animation frames due within a few seconds of the
  // load, its intersection observers and scroll listeners. While a capture
  // scrolls the page through, what an observer is told of an element leaving
  // the view after it was seen is kept from the page, so that what scrolling
  // revealed stays revealed. Everything here is reached through one
  // registered symbol, out of the page's names.
  return R"(
(() => {
  if (window !== window.top) return;
  const key = Symbol.for('scrollsnap.activity');
  if (window[key]) return;
  const a = {timers: new Map(), frameAt: -1e9, observers: 0, listeners: 0, holding: false, seen: new WeakSet(),
             loadedAt: 0};
  Object.defineProperty(window, key, {value: a});
  addEventListener('load', () => { a.loadedAt = performance.now(); });
  const setT = window.setTimeout, clearT = window.clearTimeout, frame = window.requestAnimationFrame;
  const keep = (name, value) => Object.defineProperty(window, name, {value, writable: true, configurable: true});
  keep('setTimeout', function setTimeout(handler, delay, ...rest) {
    if (typeof handler !== 'function') return setT.call(this, handler, delay, ...rest);
    let id = 0;
    id = setT.call(this, function () { a.timers.delete(id); return handler.apply(this, arguments); }, delay, ...rest);
    a.timers.set(id, performance.now() + Math.max(0, Number(delay) || 0));
    return id;
  });
  keep('clearTimeout', function clearTimeout(id) { a.timers.delete(id); return clearT.call(this, id); });
  const clearI = window.clearInterval;
  keep('clearInterval', function clearInterval(id) { a.timers.delete(id); return clearI.call(this, id); });
  keep('requestAnimationFrame', function requestAnimationFrame(callback) {
    a.frameAt = performance.now();
    return frame.call(this, callback);
  });
  const add = EventTarget.prototype.addEventListener;
  Object.defineProperty(EventTarget.prototype, 'addEventListener', {writable: true, configurable: true,
    value: function addEventListener(type, listener, options) {
      if (type === 'scroll' || type === 'wheel') ++a.listeners;
      return add.call(this, type, listener, options);
    }});
  const Observer = window.IntersectionObserver;
  if (Observer) {
    keep('IntersectionObserver', class IntersectionObserver extends Observer {
      constructor(callback, options) {
        super(function (entries, observer) {
          if (a.holding) {
            for (const e of entries) if (e.isIntersecting) a.seen.add(e.target);
            entries = entries.filter((e) => e.isIntersecting || !a.seen.has(e.target));
            if (!entries.length) return;
          }
          return callback.call(this, entries, observer);
        }, options);
        ++a.observers;
      }
    });
  }
})();
)";
}

const char* PageChangeTrackerScript() {
  return R"(
(() => {
  if (window !== window.top) return;
  globalThis.scrollsnapLastChange = performance.now();
  new MutationObserver(() => { globalThis.scrollsnapLastChange = performance.now(); })
      .observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
})();
)";
}

}  // namespace ss::browser
