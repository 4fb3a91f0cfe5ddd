// The page made ready for a whole-page capture, as a person would see it
// after scrolling through it, and put back afterwards.
//
// A capture holds the window's page still (IPageHold) from its measurement to
// the end of its painting. Before the hold the preparation runs with the
// page's scripts still running; the release undoes it.
//  1. Readiness: no request in flight and no change to the document for
//     200 ms, web fonts loaded, images decoded; all within one bound, after
//     which one notice names what was still pending.
//  2. Lazy content: lazy images and frames made eager, and the page scrolled
//     through a window at a time (so that what loads or reveals itself when
//     scrolled to does), up to a height bound, then put back where it was.
//  3. Inner scrollers: when the document does not scroll but one element
//     filling most of the window does (an application's main area, a body
//     that scrolls instead of the document), that element grows to its whole
//     height (its ancestors' heights and overflow lifted) for the capture.
//  4. Animations and transitions at their end (endless ones at their start),
//     and the caret hidden.
//  5. Elements fixed to the window's bottom edge drawn once below the
//     content, where the window shows them, or not at all.
//  6. The colour scheme the page is shown in.
#pragma once

#include <string>

#include "platform/com/unknown.h"

namespace ss {

struct PagePreparation {
  enum class BottomFixed { Bottom, InPlace, Hidden };
  enum class ColorScheme { System, Light, Dark };
  // The bound of the readiness wait, in milliseconds (0: not waited for).
  int readyTimeoutMs = 10000;
  // Lazy images and frames loaded, and the page scrolled through.
  bool loadLazyContent = true;
  // How far down (CSS pixels) a page that grows as it is scrolled through
  // is followed.
  int followHeightLimit = 100000;
  bool unrollScrollers = true;
  bool finishAnimations = true;
  BottomFixed bottomFixed = BottomFixed::Bottom;
  ColorScheme colorScheme = ColorScheme::System;
  // Device pixels per CSS pixel of the picture (1, 2 or 3).
  int scaleFactor = 1;
};

// A browser window's object answers to this: the preparation its next
// captures use (until set again).
class IPagePreparation : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("{3E0C9A57-1F64-4B21-8D3C-5A7B2E90C4D6}");
  virtual HRESULT SetPagePreparation(const PagePreparation& preparation) = 0;
  // Device pixels per CSS pixel of the document's extent, measurement and
  // drawing now: the preparation's scale factor while the page is held for
  // a capture, else 1.
  virtual int PixelScale() = 0;
};

}  // namespace ss
