// Page measurement on a document model built in the test: the cases no real
// page can be forced into (embedded objects in a chosen order, attribute
// reads that fail, exact scroll sizes).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/measure.h"
#include "platform/gdi/gdi.h"

namespace ss {
namespace {

// IDispatch members the measurement never calls.
template <typename... I>
class FakeObject : public ComObject<I...> {
 public:
  // Returning E_NOTIMPL rather than a value makes any such call show up as a failure in the test.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const char16_t* const*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// Declared ahead because FakeElement::get_document hands out its owning document.
class FakeDocument;

// Lowers ASCII letters only. The fakes key attributes and compare tag names by the lowered text,
// so reads and writes match whatever letter case the measurement uses.
std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

// A fixed list of items; item serves lookups by index and tags filters the list by tag name.
class FakeCollection : public FakeObject<IHTMLElementCollection> {
 public:
  explicit FakeCollection(std::vector<ComPtr<IDispatch>> items) : items_(std::move(items)) {}
  HRESULT get_length(LONG* n) override {
    *n = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT item(const VARIANT& name, const VARIANT&, IDispatch** out) override;
  HRESULT tags(const VARIANT& tag, IDispatch** out) override;
  std::vector<ComPtr<IDispatch>> items_;
};

// An element whose attributes, offsets, scroll size and children the tests set directly. It
// records every attribute write, so tests can check the order of rewrites and restores.
class FakeElement : public FakeObject<IHTMLElement, IHTMLElement2> {
 public:
  explicit FakeElement(std::u16string tag) : tag_(std::move(tag)) {}

  HRESULT get_tagName(BSTR* t) override {
    *t = tag_;
    return S_OK;
  }
  HRESULT getAttribute(const BSTR& name, LONG, VARIANT* v) override {
    // The result is cleared first, so a failing read leaves an empty VARIANT; names listed in
    // failingReads fail with E_ACCESSDENIED.
    v->Clear();
    if (failingReads.count(Lower(name))) return E_ACCESSDENIED;
    // An absent attribute reads as a null VARIANT with S_OK, not as an error.
    auto it = attrs.find(Lower(name));
    *v = it == attrs.end() ? VARIANT::Null() : VARIANT::String(it->second);
    return S_OK;
  }
  HRESULT setAttribute(const BSTR& name, const VARIANT& v, LONG) override {
    attrs[Lower(name)] = v.bstrVal();
    // Each write is logged as the lowered name, then =, then the value; for example rows=100,2000
    // and later rows=100,* when the measurement is released.
    writes.push_back(Lower(name) + u"=" + v.bstrVal());
    return S_OK;
  }
  HRESULT removeAttribute(const BSTR& name, LONG, VARIANT_BOOL* removed) override {
    *removed = attrs.erase(Lower(name)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // The four offsets are left, top, width and height; the full measurement takes each element's
  // right and bottom edge from them.
  HRESULT get_offsetLeft(LONG* v) override { return Offset(0, v); }
  HRESULT get_offsetTop(LONG* v) override { return Offset(1, v); }
  HRESULT get_offsetWidth(LONG* v) override { return Offset(2, v); }
  HRESULT get_offsetHeight(LONG* v) override { return Offset(3, v); }
  // Returns only the direct children, in order, in a new collection on each call.
  HRESULT get_children(IDispatch** out) override {
    std::vector<ComPtr<IDispatch>> items(children.begin(), children.end());
    *out = static_cast<IHTMLElementCollection*>(MakeCom<FakeCollection>(std::move(items)).Detach());
    return S_OK;
  }
  // Returns all descendants in depth-first order through Collect. failAll makes the collection
  // unobtainable, so the full measurement has to keep the quick size.
  HRESULT get_all(IDispatch** out) override {
    if (failAll) return E_FAIL;
    std::vector<ComPtr<IDispatch>> items;
    Collect(&items);
    *out = static_cast<IHTMLElementCollection*>(MakeCom<FakeCollection>(std::move(items)).Detach());
    return S_OK;
  }
  HRESULT get_document(IDispatch** out) override;
  HRESULT get_scrollWidth(LONG* v) override {
    // onScrollRead runs before the failure check, which lets a test change the request's deadline
    // in the middle of a measurement.
    if (onScrollRead) onScrollRead();
    if (scrollFailure) return scrollFailure;
    *v = scrollWidth;
    return S_OK;
  }
  HRESULT get_scrollHeight(LONG* v) override {
    if (scrollFailure) return scrollFailure;
    *v = scrollHeight;
    return S_OK;
  }

  // A pre-order walk. Every element child in these tests is a FakeElement, which the cast relies
  // on. Non-element items such as FakeText are collected but not descended into.
  void Collect(std::vector<ComPtr<IDispatch>>* out) {
    for (auto& c : children) {
      out->push_back(c);
      ComPtr<IHTMLElement> e;
      if (Succeeded(c.As(&e))) static_cast<FakeElement*>(e.Get())->Collect(out);
    }
  }

  std::u16string tag_;
  std::map<std::u16string, std::u16string> attrs;
  // Lowered names whose reads fail.
  std::set<std::u16string> failingReads;
  std::vector<std::u16string> writes;
  std::vector<ComPtr<IDispatch>> children;
  // Left, top, width and height, as the offset getters return them.
  LONG offsets[4] = {0, 0, 0, 0};
  bool failOffsets = false;
  bool failAll = false;
  // When nonzero, both scroll getters return this code.
  HRESULT scrollFailure = S_OK;
  LONG scrollWidth = 0, scrollHeight = 0;
  std::function<void()> onScrollRead;  // called as the scroll width is read
  FakeDocument* owner = nullptr;  // not owned: the document owns its elements

 private:
  // When failOffsets is set every offset read fails, so the element cannot be placed and the full
  // measurement skips it.
  HRESULT Offset(int i, LONG* v) {
    if (failOffsets) return E_FAIL;
    *v = offsets[i];
    return S_OK;
  }
};

// Something in a collection that is not an element.
class FakeText : public FakeObject<IDispatch> {};

HRESULT FakeCollection::item(const VARIANT& name, const VARIANT&, IDispatch** out) {
  *out = nullptr;
  LONG i = name.lVal();
  // An index outside the list yields a null item with S_OK, not an error, so callers must check
  // the pointer.
  if (i < 0 || i >= static_cast<LONG>(items_.size())) return S_OK;
  *out = items_[static_cast<std::size_t>(i)].Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT FakeCollection::tags(const VARIANT& tag, IDispatch** out) {
  std::vector<ComPtr<IDispatch>> matching;
  for (auto& d : items_) {
    ComPtr<IHTMLElement> e;
    // Items that are not elements are passed over.
    if (Failed(d.As(&e))) continue;
    BSTR t;
    e->get_tagName(&t);
    // Tag names compare without regard to letter case, so FRAME matches frame.
    if (Lower(t) == Lower(tag.bstrVal())) matching.push_back(d);
  }
  *out = static_cast<IHTMLElementCollection*>(MakeCom<FakeCollection>(std::move(matching)).Detach());
  return S_OK;
}

// A frame window that only hands out its document; this is the route the frames collection offers
// to a frame's page.
class FakeWindow : public FakeObject<IHTMLWindow2> {
 public:
  explicit FakeWindow(ComPtr<IHTMLDocument2> doc) : doc_(std::move(doc)) {}
  HRESULT get_document(IHTMLDocument2** out) override {
    *out = doc_.Get();
    doc_->AddRef();
    return S_OK;
  }
  HRESULT item(const VARIANT&, VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_length(LONG*) override { return E_NOTIMPL; }
  ComPtr<IHTMLDocument2> doc_;
};

class FakeFrames : public FakeObject<IHTMLFramesCollection2> {
 public:
  HRESULT item(const VARIANT& index, VARIANT* result) override {
    LONG i = index.lVal();
    // Indexes out of range fail with E_INVALIDARG, unlike FakeCollection::item, which returns S_OK
    // with a null item.
    if (i < 0 || i >= static_cast<LONG>(windows.size())) return E_INVALIDARG;
    *result = VARIANT::Dispatch(windows[static_cast<std::size_t>(i)].Get());
    return S_OK;
  }
  HRESULT get_length(LONG* n) override {
    *n = static_cast<LONG>(windows.size());
    return S_OK;
  }
  std::vector<ComPtr<IDispatch>> windows;
};

// Enumerates the document's embedded objects in insertion order, with one AddRef for each item
// handed out.
class FakeEnum : public ComObject<IEnumUnknown> {
 public:
  explicit FakeEnum(std::vector<ComPtr<IUnknown>> items) : items_(std::move(items)) {}
  HRESULT Next(ULONG count, IUnknown** out, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = items_[pos_++].Get();
      out[n++]->AddRef();
    }
    if (fetched) *fetched = n;
    // Returns S_FALSE when fewer than count items were left, the enumerator's signal for the end.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  std::vector<ComPtr<IUnknown>> items_;
  std::size_t pos_ = 0;
};

// An embedded object that is not a browser.
class FakeControl : public ComObject<IUnknown> {};

// A document whose root, body, frames collection and embedded objects the tests assemble.
class FakeDocument : public FakeObject<IHTMLDocument2, IHTMLDocument3, IOleContainer> {
 public:
  HRESULT get_title(BSTR* t) override {
    *t = u"fake";
    return S_OK;
  }
  HRESULT get_URL(BSTR* u) override {
    *u = u"about:fake";
    return S_OK;
  }
  HRESULT get_mimeType(BSTR* m) override {
    *m = u"text/html";
    return S_OK;
  }
  HRESULT get_body(IHTMLElement** out) override {
    *out = nullptr;
    // bodyFailure returns its code with no element. A null body returns S_OK with no element, the
    // case the measurement reports as E_POINTER.
    if (bodyFailure) return bodyFailure;
    if (body) {
      *out = body.Get();
      body->AddRef();
    }
    return S_OK;
  }
  HRESULT get_location(IHTMLLocation**) override { return E_NOTIMPL; }
  HRESULT get_frames(IHTMLFramesCollection2** out) override {
    *out = frames.Get();
    frames->AddRef();
    return S_OK;
  }
  HRESULT get_all(IHTMLElementCollection**) override { return E_NOTIMPL; }
  HRESULT get_documentElement(IHTMLElement** out) override {
    *out = root.Get();
    root->AddRef();
    return S_OK;
  }
  // Gives the embeddings in insertion order; frame n of the frameset is matched against embedding
  // n.
  HRESULT EnumObjects(DWORD, IEnumUnknown** out) override {
    *out = MakeCom<FakeEnum>(embeddings).Detach();
    return S_OK;
  }

  // Elements made through the document know it.
  ComPtr<FakeElement> Element(const std::u16string& tag, std::map<std::u16string, std::u16string> attrs = {}) {
    auto e = MakeCom<FakeElement>(tag);
    e->attrs = std::move(attrs);
    e->owner = this;
    return e;
  }

  ComPtr<FakeElement> root;
  ComPtr<FakeElement> body;
  HRESULT bodyFailure = S_OK;
  // Created with the document, so get_frames always has a collection to hand out, even if it is
  // empty.
  ComPtr<FakeFrames> frames = MakeCom<FakeFrames>();
  std::vector<ComPtr<IUnknown>> embeddings;
};

// Hands out the owning document set by FakeDocument::Element; an element made any other way has a
// null owner.
HRESULT FakeElement::get_document(IDispatch** out) {
  *out = static_cast<IHTMLDocument2*>(owner);
  (*out)->AddRef();
  return S_OK;
}

class FakeBrowser : public FakeObject<IWebBrowser2> {
 public:
  explicit FakeBrowser(ComPtr<FakeDocument> doc) : doc_(std::move(doc)) {}
  HRESULT get_Document(IDispatch** out) override {
    // failure makes get_Document return that code before any document is handed out.
    if (failure) return failure;
    *out = static_cast<IHTMLDocument2*>(doc_.Get());
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT get_LocationURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_HWND(HWND*) override { return E_NOTIMPL; }
  HRESULT Navigate(const BSTR&, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  ComPtr<FakeDocument> doc_;
  HRESULT failure = S_OK;
};

void Append(FakeElement* parent, const ComPtr<FakeElement>& child) {
  // Children are stored as IDispatch through IHTMLElement, in the form a collection of elements
  // would give them.
  parent->children.push_back(ComPtr<IDispatch>(static_cast<IHTMLElement*>(child.Get())));
}

// An ordinary page whose body scrolls over w × h.
ComPtr<FakeDocument> Page(LONG w, LONG h) {
  auto doc = MakeCom<FakeDocument>();
  // HEAD comes first, so the body is the root's second child, as in the frameset pages below.
  doc->root = doc->Element(u"HTML");
  Append(doc->root.Get(), doc->Element(u"HEAD"));
  doc->body = doc->Element(u"BODY");
  // Only the body's scroll size is set; the quick measurement reads exactly this.
  doc->body->scrollWidth = w;
  doc->body->scrollHeight = h;
  Append(doc->root.Get(), doc->body);
  return doc;
}

// A DIV placed at left l and top t with width w and height h, so its edges are l + w and t + h.
ComPtr<FakeElement> Box(FakeDocument* doc, LONG l, LONG t, LONG w, LONG h) {
  auto e = doc->Element(u"DIV");
  e->offsets[0] = l;
  e->offsets[1] = t;
  e->offsets[2] = w;
  e->offsets[3] = h;
  return e;
}

// A frameset document: the frameset element is the root's second child;
// `pages` are the frames' pages in document order, reached through embedded
// browsers (and also through the frames collection).
struct FramesetPage {
  ComPtr<FakeDocument> doc;
  ComPtr<FakeElement> frameset;
};

FramesetPage MakeFramesetPage(std::map<std::u16string, std::u16string> attrs) {
  FramesetPage p;
  p.doc = MakeCom<FakeDocument>();
  p.doc->root = p.doc->Element(u"HTML");
  Append(p.doc->root.Get(), p.doc->Element(u"HEAD"));
  p.frameset = p.doc->Element(u"FRAMESET", std::move(attrs));
  Append(p.doc->root.Get(), p.frameset);
  // The frameset stands in the body's place, so the measurement finds it where a plain page has
  // its body.
  p.doc->body = p.frameset;
  return p;
}

void AddFramePage(FakeDocument* doc, const ComPtr<FakeDocument>& page) {
  // Registers the frame's page twice, as an embedded browser and as a frames-collection window, in
  // the same order, so either route finds the same page for frame n.
  doc->embeddings.push_back(ComPtr<IUnknown>(static_cast<IWebBrowser2*>(MakeCom<FakeBrowser>(page).Get())));
  doc->frames->windows.push_back(ComPtr<IDispatch>(static_cast<IHTMLWindow2*>(MakeCom<FakeWindow>(ComPtr<IHTMLDocument2>(page.Get())).Get())));
}

// What one measurement leaves behind: its result code, the measurer's size, and whether the
// request found a frameset.
struct Measured {
  HRESULT hr;
  LONG width;
  LONG height;
  bool isFrameset;
};

Measured MeasureDoc(FakeDocument* doc, MeasureRequest& request, std::unique_ptr<PageMeasurer>& root) {
  // A new measurer replaces the caller's previous one. It is kept in root so the test can later
  // call ReleaseMeasurement on it and check the restored attributes.
  root = std::make_unique<PageMeasurer>();
  auto browser = MakeCom<FakeBrowser>(ComPtr<FakeDocument>(doc));
  HRESULT hr = root->MeasurePage(browser.Get(), request);
  return {hr, root->width(), root->height(), request.isFrameset};
}

// Runs with the request's default fields apart from quick.
Measured MeasureDoc(FakeDocument* doc, bool quick, std::unique_ptr<PageMeasurer>& root) {
  MeasureRequest request;
  request.quick = quick;
  return MeasureDoc(doc, request, root);
}

class MeasureTest : public testing::Test {
 protected:
  // The scrollbar width is fixed at 17 so the frame arithmetic does not depend on the machine;
  // TearDown puts the real metrics back.
  void SetUp() override { SetSystemMetricForTesting(SM_CXVSCROLL, 17); }
  void TearDown() override { ResetSystemMetricsForTesting(); }
  std::unique_ptr<PageMeasurer> root;
};

// Quick mode reads only the body's scroll size, so the 5000 × 9000 box is never seen.
TEST_F(MeasureTest, QuickSizeIsTheBodyScrollSize) {
  auto doc = Page(1000, 3000);
  Append(doc->body.Get(), Box(doc.Get(), 0, 0, 5000, 9000));  // ignored in quick mode
  Measured m = MeasureDoc(doc.Get(), true, root);
  EXPECT_EQ(m.hr, S_OK);
  EXPECT_EQ(m.width, 1000);
  EXPECT_EQ(m.height, 3000);
  EXPECT_FALSE(m.isFrameset);
}

// Offsets are taken as read, not added to the parent's, so the nested box's bottom is 2900 + 300 =
// 3200. Edges up to 65535 count and 65540 and 70050 are dropped, so the width is 65000 + 535 =
// 65535.
TEST_F(MeasureTest, FullSizeIsTheLargestElementEdgeBelowTheLimit) {
  auto doc = Page(1000, 3000);
  auto outer = Box(doc.Get(), 10, 20, 500, 100);     // right 510
  Append(outer.Get(), Box(doc.Get(), 0, 2900, 700, 300));  // nested: bottom 3200, right 700
  Append(doc->body.Get(), outer);
  Append(doc->body.Get(), Box(doc.Get(), 69950, 0, 100, 10));   // right 70050: beyond the limit
  Append(doc->body.Get(), Box(doc.Get(), 0, 65530, 10, 10));    // bottom 65540: beyond the limit
  Append(doc->body.Get(), Box(doc.Get(), 65000, 0, 535, 10));   // right 65535: the largest that counts
  auto broken = Box(doc.Get(), 0, 0, 99999, 10);
  broken->failOffsets = true;  // cannot be read: skipped
  Append(doc->body.Get(), broken);
  doc->body->children.push_back(ComPtr<IDispatch>(MakeCom<FakeText>().Get()));  // not an element: skipped
  Measured m = MeasureDoc(doc.Get(), false, root);
  EXPECT_EQ(m.hr, S_OK);
  EXPECT_EQ(m.width, 65535);
  EXPECT_EQ(m.height, 3200);
}

TEST_F(MeasureTest, FullSizeEdgeCases) {
  {
    // The width comes from element edges alone, while the height never falls below the scroll
    // height. An empty body gives 0 wide and 3000 tall; a box at 8 + 600 gives 608.
    SCOPED_TRACE("a body without descendants measures 0 wide and its scroll height tall");
    auto doc = Page(1000, 3000);
    Measured m = MeasureDoc(doc.Get(), false, root);
    EXPECT_EQ(m.hr, S_OK);
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 3000);
  }
  {
    SCOPED_TRACE("narrower elements give a width below the scroll width");
    auto doc = Page(1000, 3000);
    Append(doc->body.Get(), Box(doc.Get(), 8, 8, 600, 50));
    Measured m = MeasureDoc(doc.Get(), false, root);
    EXPECT_EQ(m.width, 608);
    EXPECT_EQ(m.height, 3000);
  }
  {
    // When the element collection fails, the quick scroll size is kept and the result is still
    // S_OK.
    SCOPED_TRACE("without the element collection the quick size stays");
    auto doc = Page(1000, 3000);
    Append(doc->body.Get(), Box(doc.Get(), 0, 0, 5000, 9000));
    doc->body->failAll = true;
    Measured m = MeasureDoc(doc.Get(), false, root);
    EXPECT_EQ(m.hr, S_OK);
    EXPECT_EQ(m.width, 1000);
    EXPECT_EQ(m.height, 3000);
  }
}

// A body that cannot be had gives S_OK and 0 × 0, while a null body gives E_POINTER. Failures of
// the scroll size and of the document come back with their own codes.
TEST_F(MeasureTest, DocumentAndBodyFailures) {
  {
    auto doc = Page(1000, 3000);
    doc->bodyFailure = E_FAIL;
    Measured m = MeasureDoc(doc.Get(), true, root);
    EXPECT_EQ(m.hr, S_OK) << "a body that cannot be had leaves 0 x 0";
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 0);
  }
  {
    auto doc = Page(1000, 3000);
    doc->body = nullptr;
    EXPECT_EQ(MeasureDoc(doc.Get(), true, root).hr, E_POINTER) << "no body element at all";
  }
  {
    auto doc = Page(1000, 3000);
    doc->body->scrollFailure = E_ACCESSDENIED;
    EXPECT_EQ(MeasureDoc(doc.Get(), true, root).hr, E_ACCESSDENIED) << "scroll size failures pass up";
  }
  {
    auto browser = MakeCom<FakeBrowser>(Page(10, 10));
    browser->failure = RPC_E_DISCONNECTED;
    PageMeasurer page;
    MeasureRequest request;
    EXPECT_EQ(page.MeasurePage(browser.Get(), request), RPC_E_DISCONNECTED);
  }
}

// The fixed column keeps its 200. The relative column becomes the page width plus the 17-pixel
// scrollbar, 1200 + 17 = 1217, so the width is 200 + 1217 = 1417 and the height that of the taller
// page, 3000. With no border attribute there is no spacing between frames.
TEST_F(MeasureTest, FramesetWithFixedAndRelativeColumns) {
  // cols 200,*; frames 900 x 3000 and 1200 x 800, scrollable; no border.
  auto p = MakeFramesetPage({{u"cols", u"200,*"}});
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  AddFramePage(p.doc.Get(), Page(900, 3000));
  AddFramePage(p.doc.Get(), Page(1200, 800));

  Measured m = MeasureDoc(p.doc.Get(), true, root);
  ASSERT_EQ(m.hr, S_OK);
  EXPECT_TRUE(m.isFrameset);
  EXPECT_EQ(m.width, 1417);
  EXPECT_EQ(m.height, 3000);
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"200,1217");
  EXPECT_EQ(p.frameset->attrs.count(u"rows"), 0u) << "an absent attribute stays absent";

  // Release restores the attribute texts and leaves rows absent rather than writing a value; it
  // also resets root.
  ReleaseMeasurement(root);
  EXPECT_FALSE(root);
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"200,*");
  EXPECT_EQ(p.frameset->attrs.count(u"rows"), 0u);
}

// Rows take the page height with no scrollbar added: 100 + 2000 plus the 5-pixel border between
// the two rows gives 2105. The width is the wider frame, 640 + 17 = 657.
TEST_F(MeasureTest, FramesetWithRowsBorderAndFrameBorders) {
  // rows 100,*; border 5; frames 600 x 300 and 640 x 2000.
  auto p = MakeFramesetPage({{u"rows", u"100,*"}, {u"border", u"5"}});
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  AddFramePage(p.doc.Get(), Page(600, 300));
  AddFramePage(p.doc.Get(), Page(640, 2000));

  Measured m = MeasureDoc(p.doc.Get(), true, root);
  ASSERT_EQ(m.hr, S_OK);
  EXPECT_EQ(m.width, 657);
  EXPECT_EQ(m.height, 2105);
  EXPECT_EQ(p.frameset->attrs[u"rows"], u"100,2000");
  EXPECT_EQ(p.frameset->attrs.count(u"cols"), 0u);
  ReleaseMeasurement(root);
  EXPECT_EQ(p.frameset->attrs[u"rows"], u"100,*");
  // The log holds exactly one rewrite and one restore, in that order.
  EXPECT_EQ(p.frameset->writes, (std::vector<std::u16string>{u"rows=100,2000", u"rows=100,*"}));
}

// Each column is 83 + 17 = 100, and the border adds once between the two frames when borders are
// on. frameborder no or 0 on the frameset turns borders off, and YES in any case keeps them. A
// frame's own True overrides the frameset. A border text that is not a number gives 0, and 7px
// reads as 7.
TEST_F(MeasureTest, FrameBorderRules) {
  struct Case {
    const char* name;
    std::map<std::u16string, std::u16string> framesetAttrs;
    std::map<std::u16string, std::u16string> frameAttrs;
    LONG width;
  };
  // Two columns of 100 + 100 (pages 83 wide plus the scrollbar); border 4.
  const Case cases[] = {
      {"frame borders inherited on", {{u"border", u"4"}}, {}, 204},
      {"frameset frameborder no", {{u"border", u"4"}, {u"frameborder", u"no"}}, {}, 200},
      {"frameset frameborder 0", {{u"border", u"4"}, {u"frameborder", u"0"}}, {}, 200},
      {"frameset frameborder YES", {{u"border", u"4"}, {u"frameborder", u"YES"}}, {}, 204},
      {"frame frameborder true wins over frameset no", {{u"border", u"4"}, {u"frameborder", u"no"}}, {{u"frameborder", u"True"}}, 204},
      {"frame frameborder no", {{u"border", u"4"}}, {{u"frameborder", u"no"}}, 200},
      {"no border attribute: spacing 0", {}, {}, 200},
      {"border text that is not a number", {{u"border", u"thick"}}, {}, 200},
      {"border 7px", {{u"border", u"7px"}}, {}, 207},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto attrs = c.framesetAttrs;
    attrs[u"cols"] = u"*,*";
    auto p = MakeFramesetPage(attrs);
    Append(p.frameset.Get(), p.doc->Element(u"FRAME", c.frameAttrs));
    Append(p.frameset.Get(), p.doc->Element(u"FRAME", c.frameAttrs));
    AddFramePage(p.doc.Get(), Page(83, 50));
    AddFramePage(p.doc.Get(), Page(83, 50));
    Measured m = MeasureDoc(p.doc.Get(), true, root);
    ASSERT_EQ(m.hr, S_OK);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, 50);
  }
}

// There are two columns of 100 + 17, spaced by 2 because the border of 9 cannot be read. The
// unreadable frameborder no does not switch borders off, and the unreadable scrolling no leaves
// the first frame its scrollbar.
TEST_F(MeasureTest, AttributeReadsThatFail) {
  // A border that cannot be read keeps the spacing of 2; a frameBorder or
  // scrolling that cannot be read counts as absent.
  auto p = MakeFramesetPage({{u"cols", u"*,*"}, {u"border", u"9"}, {u"frameborder", u"no"}});
  p.frameset->failingReads = {u"border", u"frameborder"};
  auto f1 = p.doc->Element(u"FRAME", {{u"scrolling", u"no"}});
  f1->failingReads = {u"scrolling"};
  Append(p.frameset.Get(), f1);
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  AddFramePage(p.doc.Get(), Page(100, 50));
  AddFramePage(p.doc.Get(), Page(100, 50));
  Measured m = MeasureDoc(p.doc.Get(), true, root);
  ASSERT_EQ(m.hr, S_OK);
  EXPECT_EQ(m.width, 117 + 117 + 2);
}

// no, 0 and false in any letter case drop the 17-pixel bar. Every other text keeps it, even an
// empty one or off, and the single column is rewritten to match.
TEST_F(MeasureTest, ScrollingNoInAnyLetterCaseDropsTheScrollbar) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"no", false}, {u"NO", false}, {u"No", false},  {u"0", false},    {u"false", false},
      {u"FALSE", false}, {u"yes", true}, {u"auto", true}, {u"", true}, {u"off", true},
  };
  for (const auto& [value, scrollbar] : cases) {
    SCOPED_TRACE(std::string(value.begin(), value.end()));
    auto p = MakeFramesetPage({{u"cols", u"*"}});
    Append(p.frameset.Get(), p.doc->Element(u"FRAME", {{u"scrolling", value}}));
    AddFramePage(p.doc.Get(), Page(500, 400));
    Measured m = MeasureDoc(p.doc.Get(), true, root);
    ASSERT_EQ(m.hr, S_OK);
    EXPECT_EQ(m.width, scrollbar ? 517 : 500);
    EXPECT_EQ(p.frameset->attrs[u"cols"], scrollbar ? u"517" : u"500");
  }
}

// Frame 0 is 500 + 17 = 517 wide. The inner rows are the two page heights, 900 and 200, so the
// height is 900 + 200 = 1100 against frame 0's 400, and the width is 517 + 700 = 1217. The
// NOFRAMES child takes no frame number.
TEST_F(MeasureTest, NestedFramesetsContinueTheFrameNumbering) {
  // cols *,* : [frame 0] [frameset rows *,* : [frame 1] [frame 2]]; a
  // NOFRAMES element is skipped. Each frame finds its own page only if the
  // numbering runs on through the inner frameset.
  auto p = MakeFramesetPage({{u"cols", u"*,*"}, {u"frameborder", u"no"}});
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  auto inner = p.doc->Element(u"FRAMESET", {{u"rows", u"*,*"}});
  Append(inner.Get(), p.doc->Element(u"FRAME", {{u"scrolling", u"no"}}));
  Append(inner.Get(), p.doc->Element(u"FRAME"));
  Append(p.frameset.Get(), inner);
  Append(p.frameset.Get(), p.doc->Element(u"NOFRAMES"));
  AddFramePage(p.doc.Get(), Page(500, 400));
  AddFramePage(p.doc.Get(), Page(700, 900));
  AddFramePage(p.doc.Get(), Page(300, 200));

  Measured m = MeasureDoc(p.doc.Get(), true, root);
  ASSERT_EQ(m.hr, S_OK);
  EXPECT_EQ(inner->attrs[u"rows"], u"900,200");
  // Inner column: max(700, 300 + 17) = 700.
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"517,700");
  EXPECT_EQ(m.width, 1217);
  EXPECT_EQ(m.height, 1100);

  ReleaseMeasurement(root);
  EXPECT_EQ(inner->attrs[u"rows"], u"*,*");
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"*,*");
  // The outer frameset is restored before the inner one.
  EXPECT_EQ(p.frameset->writes.back(), u"cols=*,*");
}

// frames[1] holds a 5000 × 5000 page that must not be used: frame 1 takes the browser in embedding
// 1, so its height of 300 wins.
TEST_F(MeasureTest, EmbeddedObjectThatIsNotABrowserFallsBackToTheFramesCollection) {
  auto p = MakeFramesetPage({{u"cols", u"*,*"}, {u"frameborder", u"no"}});
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  auto page0 = Page(400, 100), page1 = Page(600, 300), elsewhere = Page(5000, 5000);
  // Embeddings: a control first, then a browser; frames: the two pages.
  p.doc->embeddings.push_back(ComPtr<IUnknown>(MakeCom<FakeControl>().Get()));
  p.doc->embeddings.push_back(ComPtr<IUnknown>(static_cast<IWebBrowser2*>(MakeCom<FakeBrowser>(page1).Get())));
  p.doc->frames->windows.push_back(ComPtr<IDispatch>(static_cast<IHTMLWindow2*>(MakeCom<FakeWindow>(ComPtr<IHTMLDocument2>(page0.Get())).Get())));
  p.doc->frames->windows.push_back(ComPtr<IDispatch>(static_cast<IHTMLWindow2*>(MakeCom<FakeWindow>(ComPtr<IHTMLDocument2>(elsewhere.Get())).Get())));

  Measured m = MeasureDoc(p.doc.Get(), true, root);
  ASSERT_EQ(m.hr, S_OK);
  // Frame 0: embedding 0 is no browser -> frames[0] (400 x 100).
  // Frame 1: embedding 1 is a browser -> its page (600 x 300).
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"417,617");
  EXPECT_EQ(m.height, 300);
}

TEST_F(MeasureTest, FramesWithoutEmbeddingsOrContent) {
  {
    // With no embeddings every frame comes from the frames collection, giving rows of 100 and 250
    // and a width of max(300, 200) + 17 = 317.
    SCOPED_TRACE("the enumeration ends first: the frames collection is used");
    auto p = MakeFramesetPage({{u"rows", u"*,*"}, {u"frameborder", u"no"}});
    Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
    Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
    p.doc->frames->windows.push_back(ComPtr<IDispatch>(static_cast<IHTMLWindow2*>(MakeCom<FakeWindow>(ComPtr<IHTMLDocument2>(Page(300, 100).Get())).Get())));
    p.doc->frames->windows.push_back(ComPtr<IDispatch>(static_cast<IHTMLWindow2*>(MakeCom<FakeWindow>(ComPtr<IHTMLDocument2>(Page(200, 250).Get())).Get())));
    Measured m = MeasureDoc(p.doc.Get(), true, root);
    ASSERT_EQ(m.hr, S_OK);
    EXPECT_EQ(p.frameset->attrs[u"rows"], u"100,250");
    EXPECT_EQ(m.width, 317);
  }
  {
    // A frame with neither an embedding nor a frames window counts as an empty page, leaving only
    // its scrollbar.
    SCOPED_TRACE("no content at all: 0 x 0 plus the scrollbar");
    auto p = MakeFramesetPage({{u"cols", u"*"}});
    Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
    Measured m = MeasureDoc(p.doc.Get(), true, root);
    ASSERT_EQ(m.hr, S_OK);
    EXPECT_EQ(m.width, 17);
    EXPECT_EQ(m.height, 0);
  }
}

// The failing frame is the third, reached after the inner frameset has been rewritten to 100,200.
// Its code comes back unchanged and the outer cols are never written, yet release still undoes the
// inner rewrite.
TEST_F(MeasureTest, FailureInsideAFrameIsReturnedAndThePartialTreeRestores) {
  // cols *,* : [frameset rows *,* : [frame][frame]] [frame whose page fails].
  auto p = MakeFramesetPage({{u"cols", u"*,*"}});
  auto inner = p.doc->Element(u"FRAMESET", {{u"rows", u"*,*"}});
  Append(inner.Get(), p.doc->Element(u"FRAME"));
  Append(inner.Get(), p.doc->Element(u"FRAME"));
  Append(p.frameset.Get(), inner);
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  AddFramePage(p.doc.Get(), Page(100, 100));
  AddFramePage(p.doc.Get(), Page(100, 200));
  auto failing = Page(100, 100);
  failing->body->scrollFailure = MakeHResult(0x80070005);
  AddFramePage(p.doc.Get(), failing);

  Measured m = MeasureDoc(p.doc.Get(), true, root);
  EXPECT_EQ(m.hr, MakeHResult(0x80070005));
  EXPECT_EQ(inner->attrs[u"rows"], u"100,200") << "the inner frameset was measured and rewritten";
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"*,*") << "the outer one never got that far";
  ReleaseMeasurement(root);
  EXPECT_EQ(inner->attrs[u"rows"], u"*,*");
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"*,*");
}

// The log shows the first run's restore to 50,* before the second rewrite. The width is 50 + 300 +
// 17 = 367.
TEST_F(MeasureTest, MeasuringAgainReleasesThePreviousMeasurement) {
  auto p = MakeFramesetPage({{u"cols", u"50,*"}});
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  Append(p.frameset.Get(), p.doc->Element(u"FRAME"));
  AddFramePage(p.doc.Get(), Page(100, 100));
  AddFramePage(p.doc.Get(), Page(300, 100));
  auto browser = MakeCom<FakeBrowser>(p.doc);
  PageMeasurer page;
  MeasureRequest request;
  request.quick = true;
  ASSERT_EQ(page.MeasurePage(browser.Get(), request), S_OK);
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"50,317");
  // The second run starts from the page's own attributes again.
  ASSERT_EQ(page.MeasurePage(browser.Get(), request), S_OK);
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"50,317");
  EXPECT_EQ(p.frameset->writes,
            (std::vector<std::u16string>{u"cols=50,317", u"cols=50,*", u"cols=50,317"}));
  EXPECT_EQ(page.width(), 367);
}

// The px unit is dropped when the list is written back. Children fill the grid row by row, and the
// fixed 30 keeps the first column from taking any frame's width. The row height of 150 is the
// taller of the first row's pages, 100 and 150.
TEST_F(MeasureTest, ColsAndRowsListsAreSplitAndTrimmed) {
  // " 30 ,\t*, " : pieces "30", "*" (the piece after the trailing comma is
  // dropped); three children fill row 0 columns 0 and 1, then row 1.
  auto p = MakeFramesetPage({{u"cols", u" 30px ,\t*, "}, {u"rows", u"*"}, {u"frameborder", u"0"}});
  for (int i = 0; i < 3; ++i) Append(p.frameset.Get(), p.doc->Element(u"FRAME", {{u"scrolling", u"no"}}));
  AddFramePage(p.doc.Get(), Page(10, 100));
  AddFramePage(p.doc.Get(), Page(400, 150));
  AddFramePage(p.doc.Get(), Page(500, 900));  // row 1 does not exist in rows: its height is not counted
  Measured m = MeasureDoc(p.doc.Get(), true, root);
  ASSERT_EQ(m.hr, S_OK);
  EXPECT_EQ(p.frameset->attrs[u"cols"], u"30,400");
  EXPECT_EQ(p.frameset->attrs[u"rows"], u"150");
  EXPECT_EQ(m.width, 430);
  EXPECT_EQ(m.height, 150);
}

// cols *,* : [frameset rows *,* : [frame A] [frameset cols *,* : [frame B]
// [frame C]]] [frame D]; the innermost frameset is laid out 300 x 150 in the
// page, the frames' pages are 100 x 40 (A), 5000 x 5000 (B, C) and 200 x 90 (D).
struct ThreeLevels {
  FramesetPage p;
  ComPtr<FakeElement> middle, inner;
  ComPtr<FakeDocument> pageA;
};
ThreeLevels MakeThreeLevels() {
  // Embeddings are added in frame order A, B, C, D, so each frame finds its page by position.
  ThreeLevels t{MakeFramesetPage({{u"cols", u"*,*"}, {u"frameborder", u"no"}}), nullptr, nullptr, Page(100, 40)};
  FakeDocument* doc = t.p.doc.Get();
  t.middle = doc->Element(u"FRAMESET", {{u"rows", u"*,*"}});
  t.inner = doc->Element(u"FRAMESET", {{u"cols", u"*,*"}});
  t.inner->offsets[2] = 300;
  t.inner->offsets[3] = 150;
  Append(t.middle.Get(), doc->Element(u"FRAME", {{u"scrolling", u"no"}}));
  Append(t.inner.Get(), doc->Element(u"FRAME"));
  Append(t.inner.Get(), doc->Element(u"FRAME"));
  Append(t.middle.Get(), t.inner);
  Append(t.p.frameset.Get(), t.middle);
  Append(t.p.frameset.Get(), doc->Element(u"FRAME", {{u"scrolling", u"no"}}));
  AddFramePage(doc, t.pageA);
  AddFramePage(doc, Page(5000, 5000));
  AddFramePage(doc, Page(5000, 5000));
  AddFramePage(doc, Page(200, 90));
  return t;
}

TEST_F(MeasureTest, FramesetsDeeperThanTheBoundLeaveThePageAsItIsLaidOut) {
  // cols *,* : [frameset rows *,* : [frame] [frame]] [the three levels]:
  // the first frameset is measured and rewritten before the third level
  // comes up.
  ThreeLevels t = MakeThreeLevels();
  FakeDocument* doc = t.p.doc.Get();
  auto side = doc->Element(u"FRAMESET", {{u"rows", u"*,*"}});
  Append(side.Get(), doc->Element(u"FRAME"));
  Append(side.Get(), doc->Element(u"FRAME"));
  auto top = doc->Element(u"FRAMESET", {{u"cols", u"*,*"}});
  top->offsets[2] = 1280;
  top->offsets[3] = 1024;
  Append(top.Get(), side);
  Append(top.Get(), t.p.frameset);
  // Replaces the frameset at the root's last child with top, which holds the old frameset as its
  // second column.
  doc->root->children.back() = ComPtr<IDispatch>(static_cast<IHTMLElement*>(top.Get()));
  // Two more copies of the first embedding go in front, so side's two frames, which now come first
  // in frame order, take frame A's 100 × 40 page.
  doc->embeddings.insert(doc->embeddings.begin(), 2, doc->embeddings.front());

  MeasureRequest request;
  request.quick = true;
  request.maxFramesetDepth = 3;
  Measured m = MeasureDoc(doc, request, root);
  ASSERT_EQ(m.hr, S_OK);
  EXPECT_TRUE(m.isFrameset);
  EXPECT_TRUE(request.cutByDepth);
  EXPECT_FALSE(request.cutByTime);
  // The added top frameset pushes the innermost one past the bound of 3, so the result is top's
  // own laid-out size.
  EXPECT_EQ(m.width, 1280);
  EXPECT_EQ(m.height, 1024);
  // What was rewritten is back already; what was not is never written.
  EXPECT_EQ(side->writes, (std::vector<std::u16string>{u"rows=40,40", u"rows=*,*"}));
  EXPECT_TRUE(top->writes.empty());
  EXPECT_TRUE(t.middle->writes.empty());
  EXPECT_TRUE(t.inner->writes.empty());
  ReleaseMeasurement(root);
  EXPECT_EQ(side->writes.size(), 2u);

  // One level more allowed: everything is measured.
  ThreeLevels all = MakeThreeLevels();
  MeasureRequest deeper;
  deeper.quick = true;
  deeper.maxFramesetDepth = 3;
  // Without top, the same bound of 3 covers every level. B and C are 5000 + 17 each, the middle
  // rows are A's 40 and the inner frameset's 5000, and the width is 5017 + 5017 + D's 200.
  m = MeasureDoc(all.p.doc.Get(), deeper, root);
  ASSERT_EQ(m.hr, S_OK);
  EXPECT_FALSE(deeper.cutByDepth);
  EXPECT_EQ(all.inner->attrs[u"cols"], u"5017,5017");
  EXPECT_EQ(all.middle->attrs[u"rows"], u"40,5000");
  EXPECT_EQ(m.width, 10034 + 200);
}

TEST_F(MeasureTest, WhenTheTimeIsUpFramesAndFramesetsStayAsTheyAreLaidOut) {
  {
    SCOPED_TRACE("the time is up before the measurement starts");
    ThreeLevels t = MakeThreeLevels();
    t.p.frameset->offsets[2] = 1280;
    t.p.frameset->offsets[3] = 1024;
    MeasureRequest request;
    request.quick = true;
    // With the deadline already passed nothing is rewritten, cutByTime is set, and the size is the
    // outer frameset's laid-out 1280 × 1024.
    request.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    Measured m = MeasureDoc(t.p.doc.Get(), request, root);
    ASSERT_EQ(m.hr, S_OK);
    EXPECT_TRUE(m.isFrameset);
    EXPECT_TRUE(request.cutByTime);
    EXPECT_EQ(m.width, 1280);
    EXPECT_EQ(m.height, 1024);
    ReleaseMeasurement(root);
    EXPECT_TRUE(t.p.frameset->writes.empty()) << "nothing rewritten, nothing to put back";
  }
  {
    SCOPED_TRACE("the time runs out while frame A is measured");
    ThreeLevels t = MakeThreeLevels();
    t.p.frameset->offsets[2] = 1280;
    t.p.frameset->offsets[3] = 1024;
    MeasureRequest request;
    request.quick = true;
    // Frame A's scroll-width read moves the deadline to the clock's epoch, so the measurement
    // stops after A; no frameset is written and the laid-out size is returned.
    t.pageA->body->onScrollRead = [&request] { request.deadline = std::chrono::steady_clock::time_point{}; };
    Measured m = MeasureDoc(t.p.doc.Get(), request, root);
    ASSERT_EQ(m.hr, S_OK);
    EXPECT_TRUE(request.cutByTime);
    EXPECT_FALSE(request.cutByDepth);
    // Frame D and the inner frameset are not measured; no frameset is
    // rewritten once the time is up: the page keeps its laid-out size.
    EXPECT_TRUE(t.inner->writes.empty());
    EXPECT_TRUE(t.middle->writes.empty());
    EXPECT_TRUE(t.p.frameset->writes.empty());
    EXPECT_EQ(m.width, 1280);
    EXPECT_EQ(m.height, 1024);
    ReleaseMeasurement(root);
    EXPECT_TRUE(t.p.frameset->writes.empty());
  }
}

// Only ASCII digits with an optional px in any case parse. Signs, spaces, other units, percentages
// and empty text give the fallback, as does any value above 2147483647. Each case is checked in
// both narrow and wide form.
TEST(ParsePixelNumber, AcceptsDigitsWithOptionalPxOnly) {
  const std::pair<const char*, LONG> cases[] = {
      {"120", 120}, {"120px", 120}, {"120PX", 120}, {"120Px", 120}, {"0", 0},     {"007", 7},
      {"50%", -1},  {"*", -1},      {"2*", -1},     {"12pt", -1},   {" 12", -1},  {"12 ", -1},
      {"-5", -1},   {"12px3", -1},  {"", -1},       {"px", -1},     {"12p", -1},  {"+5", -1},
      {"2147483647", 2147483647},   {"2147483648", -1},  {"99999999999999999999", -1},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParsePixelNumber(std::string_view(text), -1), expected) << "'" << text << "'";
    std::string s(text);
    EXPECT_EQ(ParsePixelNumber(std::u16string(s.begin(), s.end()), -1), expected) << "'" << text << "' (wide)";
  }
}

// Short and long integers pass through unchanged and texts go through pixel parsing; null, empty,
// boolean and floating-point values give the fallback.
TEST(AttributeToInt, ConvertsIntegersAndTexts) {
  EXPECT_EQ(AttributeToInt(VARIANT::Short(-3), 9), -3);
  EXPECT_EQ(AttributeToInt(VARIANT::Long(1234), 9), 1234);
  EXPECT_EQ(AttributeToInt(VARIANT::String(u"15px"), 9), 15);
  EXPECT_EQ(AttributeToInt(VARIANT::String(u"15%"), 9), 9);
  EXPECT_EQ(AttributeToInt(VARIANT::String(u""), 9), 9);
  EXPECT_EQ(AttributeToInt(VARIANT::Null(), 9), 9);
  EXPECT_EQ(AttributeToInt(VARIANT(), 9), 9);
  EXPECT_EQ(AttributeToInt(VARIANT::Bool(true), 9), 9);
  EXPECT_EQ(AttributeToInt(VARIANT::Double(3.0), 9), 9);
}

}  // namespace
}  // namespace ss

// The folder's tests share one executable; this entry point gives way to any
// other one defined there.
__attribute__((weak)) int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
