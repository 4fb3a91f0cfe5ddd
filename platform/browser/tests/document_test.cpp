/*
 * Opens a fixture page in the real browser and walks its document model through the typed
 * interfaces in one test: the document's own properties, the element tree and its collections, the
 * body's sizes, margins and content bounds, an element's offsets and attributes, the frames, and
 * the embedded objects. Each step reaches its interfaces from ones fetched in earlier steps, and
 * ASSERTs stop the test where a needed interface is missing. The expected numbers and titles come
 * from the fixture pages' layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/tests/browser_test_util.h"

namespace ss {
namespace {

using test::DocumentAs;
using test::Narrow;
using test::OpenPage;
using test::Wide;

// Returns an empty pointer for a null dispatch or an object that is not a collection; the
// QueryInterface result is not checked, so only the pointer tells.
ComPtr<IHTMLElementCollection> AsCollection(IDispatch* d) {
  ComPtr<IHTMLElementCollection> c;
  if (d) d->QueryInterface(IHTMLElementCollection::iid, c.ReleaseAndGetVoidAddress());
  return c;
}

// Fetches entry i by passing a Long VARIANT and an empty second VARIANT. The result is empty when
// the slot holds nothing or holds something that is not an element; an index past the end still
// returns S_OK, as the check further down shows.
ComPtr<IHTMLElement> Item(IHTMLElementCollection* c, LONG i) {
  ComPtr<IDispatch> d;
  EXPECT_EQ(c->item(VARIANT::Long(i), VARIANT(), d.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IHTMLElement> e;
  if (d) d.As(&e);
  return e;
}

TEST(BrowserDocument, ReadsTheDocumentModelOfARealPage) {
  auto browser = OpenPage("document.html");
  ASSERT_TRUE(browser);
  auto doc = DocumentAs<IHTMLDocument2>(browser.Get());
  ASSERT_TRUE(doc);

  BSTR title, url, mime;
  ASSERT_EQ(doc->get_title(&title), S_OK);
  // The title holds non-ASCII characters, so this also checks that the wide-to-narrow conversion
  // keeps them.
  EXPECT_EQ(Narrow(title), "Scrollsnap Ünïcode 日本語");
  ASSERT_EQ(doc->get_URL(&url), S_OK);
  EXPECT_EQ(Narrow(url), "file://" + test::FixturePage("document.html"));
  ASSERT_EQ(doc->get_mimeType(&mime), S_OK);
  EXPECT_EQ(Narrow(mime), "text/html");
  BSTR location;
  ASSERT_EQ(browser->get_LocationURL(&location), S_OK);
  // The browser's location must be the same string as the document's URL read above.
  EXPECT_EQ(location, url);
  HWND window = 0;
  ASSERT_EQ(browser->get_HWND(&window), S_OK);
  EXPECT_NE(window, 0u);
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  // The top-level window takes the page title as its text, converted to the narrow form.
  EXPECT_EQ(std::string(text), "Scrollsnap Ünïcode 日本語") << "the window shows the page title";

  ComPtr<IHTMLLocation> loc;
  ASSERT_EQ(doc->get_location(loc.ReleaseAndGetAddressOf()), S_OK);
  BSTR path;
  ASSERT_EQ(loc->get_pathname(&path), S_OK);
  EXPECT_EQ(Narrow(path), test::FixturePage("document.html"));

  // documentElement, children and tags.
  ComPtr<IHTMLDocument3> doc3;
  ASSERT_EQ(doc.As(&doc3), S_OK);
  ComPtr<IHTMLElement> root;
  ASSERT_EQ(doc3->get_documentElement(root.ReleaseAndGetAddressOf()), S_OK);
  BSTR tag;
  ASSERT_EQ(root->get_tagName(&tag), S_OK);
  EXPECT_EQ(tag, u"HTML");
  ComPtr<IDispatch> childrenDisp;
  ASSERT_EQ(root->get_children(childrenDisp.ReleaseAndGetAddressOf()), S_OK);
  auto children = AsCollection(childrenDisp.Get());
  ASSERT_TRUE(children);
  LONG n = 0;
  ASSERT_EQ(children->get_length(&n), S_OK);
  // The root has exactly two element children, and the lookup by tag below finds the body among
  // them once.
  EXPECT_EQ(n, 2);
  ComPtr<IDispatch> bodiesDisp;
  ASSERT_EQ(children->tags(VARIANT::String(u"body"), bodiesDisp.ReleaseAndGetAddressOf()), S_OK);
  auto bodies = AsCollection(bodiesDisp.Get());
  ASSERT_EQ(bodies->get_length(&n), S_OK);
  EXPECT_EQ(n, 1);
  ComPtr<IDispatch> none;
  // A tag with no match returns S_OK and an empty collection, not an error or a null pointer.
  ASSERT_EQ(children->tags(VARIANT::String(u"FRAMESET"), none.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(AsCollection(none.Get())->get_length(&n), S_OK);
  EXPECT_EQ(n, 0);

  // The body: scroll size of the whole page, margins, all with offsets.
  ComPtr<IHTMLElement> body;
  ASSERT_EQ(doc->get_body(body.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_TRUE(body);
  ComPtr<IHTMLElement2> body2;
  ASSERT_EQ(body.As(&body2), S_OK);
  LONG sw = 0, sh = 0;
  ASSERT_EQ(body2->get_scrollWidth(&sw), S_OK);
  ASSERT_EQ(body2->get_scrollHeight(&sh), S_OK);
  // The width is the wide element's 2000 pixels, not the window's width; the height only has a
  // lower bound, the content's bottom at 520.
  EXPECT_EQ(sw, 2000) << "the wide element makes the page scroll sideways";
  EXPECT_GE(sh, 520);
  ComPtr<IHTMLBodyElement> bodyElement;
  ASSERT_EQ(body.As(&bodyElement), S_OK);
  VARIANT left, top;
  ASSERT_EQ(bodyElement->get_leftMargin(&left), S_OK);
  // The attribute comes back as the text written in the markup, unit included, not as a number.
  EXPECT_EQ(left.bstrVal(), u"7px") << "an attribute is read as written";
  ASSERT_EQ(bodyElement->get_topMargin(&top), S_OK);
  EXPECT_EQ(top.vt(), VT_NULL) << "no attribute, whatever margin the page's style gives the body";
  // What the body's content covers: the wide bar from x 0 to 2000 at the
  // bottom, the frames' line at the top margin of 10 (the body's own margins
  // and box are not content).
  ComPtr<IContentBounds> content;
  ASSERT_EQ(body.As(&content), S_OK);
  RECT bounds{};
  ASSERT_EQ(content->GetContentBounds(&bounds), S_OK) << GetLastBrowserError();
  EXPECT_EQ(std::vector<LONG>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
            std::vector<LONG>({0, 10, 2000, 520}));
  ComPtr<IHTMLBodyElement> notBody;
  // The root is not a body, so the body-only interface is refused with E_NOINTERFACE rather than
  // handed out.
  EXPECT_EQ(root.As(&notBody), E_NOINTERFACE);

  ComPtr<IDispatch> allDisp;
  ASSERT_EQ(body->get_all(allDisp.ReleaseAndGetAddressOf()), S_OK);
  auto all = AsCollection(allDisp.Get());
  ASSERT_EQ(all->get_length(&n), S_OK);
  EXPECT_EQ(n, 7);  // div, two spans, div, iframe, object, iframe
  // Entry 0 is the first element in document order, the box placed at 40,30 with a size of 300 x
  // 200.
  auto box = Item(all.Get(), 0);
  ASSERT_TRUE(box);
  LONG l = 0, t = 0, w = 0, h = 0;
  ASSERT_EQ(box->get_offsetLeft(&l), S_OK);
  ASSERT_EQ(box->get_offsetTop(&t), S_OK);
  ASSERT_EQ(box->get_offsetWidth(&w), S_OK);
  ASSERT_EQ(box->get_offsetHeight(&h), S_OK);
  EXPECT_EQ(std::vector<LONG>({l, t, w, h}), std::vector<LONG>({40, 30, 300, 200}));
  ComPtr<IDispatch> past;
  // Past the end: S_OK with a null result, so callers must test the pointer, not the return code.
  EXPECT_EQ(all->item(VARIANT::Long(100), VARIANT(), past.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_FALSE(past);

  // Attributes: absent reads as null; written values read back.
  VARIANT v;
  ASSERT_EQ(box->getAttribute(u"data-kind", 0, &v), S_OK);
  EXPECT_EQ(v.bstrVal(), u"box");
  ASSERT_EQ(box->getAttribute(u"data-missing", 0, &v), S_OK);
  EXPECT_EQ(v.vt(), VT_NULL);
  // A Long written as an attribute reads back as the text "42".
  ASSERT_EQ(box->setAttribute(u"data-n", VARIANT::Long(42), 0), S_OK);
  ASSERT_EQ(box->getAttribute(u"data-n", 0, &v), S_OK);
  EXPECT_EQ(v.bstrVal(), u"42");
  VARIANT_BOOL removed = VARIANT_FALSE;
  ASSERT_EQ(box->removeAttribute(u"data-n", 0, &removed), S_OK);
  EXPECT_EQ(removed, VARIANT_TRUE);

  // Frames: the frames collection and the embedded objects, in page order.
  ComPtr<IHTMLFramesCollection2> frames;
  ASSERT_EQ(doc->get_frames(frames.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(frames->get_length(&n), S_OK);
  // Two frames: the two iframes count, the object element does not.
  EXPECT_EQ(n, 2);
  VARIANT second;
  // The index counts from 0, so 1 is the second iframe, whose document has the title checked
  // below.
  ASSERT_EQ(frames->item(VARIANT::Long(1), &second), S_OK);
  ComPtr<IHTMLWindow2> secondWindow;
  ASSERT_EQ(ComPtr<IDispatch>(second.pdispVal()).As(&secondWindow), S_OK);
  ComPtr<IHTMLDocument2> frameDoc;
  ASSERT_EQ(secondWindow->get_document(frameDoc.ReleaseAndGetAddressOf()), S_OK);
  BSTR frameTitle;
  ASSERT_EQ(frameDoc->get_title(&frameTitle), S_OK);
  EXPECT_EQ(frameTitle, u"Frame 500x400");
  ComPtr<IOleObject> frameView;
  EXPECT_EQ(frameDoc.As(&frameView), E_NOINTERFACE) << "only the window's document has a view";

  ComPtr<IOleContainer> container;
  ASSERT_EQ(doc.As(&container), S_OK);
  ComPtr<IEnumUnknown> items;
  // Enumerates the embedded objects in page order: iframe, object, iframe. Only the iframes expose
  // a browser, so the object yields false and adds no title.
  ASSERT_EQ(container->EnumObjects(OLECONTF_EMBEDDINGS, items.ReleaseAndGetAddressOf()), S_OK);
  std::vector<bool> isBrowser;
  std::vector<std::u16string> titles;
  for (;;) {
    IUnknown* u = nullptr;
    ULONG got = 0;
    // Anything but S_OK ends the loop, the end of the list included.
    if (items->Next(1, &u, &got) != S_OK) break;
    auto item = ComPtr<IUnknown>::Adopt(u);
    ComPtr<IWebBrowser2> b;
    isBrowser.push_back(Succeeded(item.As(&b)));
    if (b) {
      ComPtr<IDispatch> fd;
      ASSERT_EQ(b->get_Document(fd.ReleaseAndGetAddressOf()), S_OK);
      ComPtr<IHTMLDocument2> fd2;
      ASSERT_EQ(fd.As(&fd2), S_OK);
      BSTR ft;
      fd2->get_title(&ft);
      titles.push_back(ft);
    }
  }
  EXPECT_EQ(isBrowser, std::vector<bool>({true, false, true}));
  EXPECT_EQ(titles, std::vector<std::u16string>({u"Frame 300x200", u"Frame 500x400"}));

  // Late-bound access by name.
  ComPtr<IDispatch> docDisp;
  ASSERT_EQ(doc.As(&docDisp), S_OK);
  VARIANT byName;
  // The same property looked up by name through IDispatch must give the string the typed getter
  // returned.
  ASSERT_EQ(GetPropertyByName(docDisp.Get(), u"Title", &byName), S_OK);
  EXPECT_EQ(byName.bstrVal(), title);
}

}  // namespace
}  // namespace ss
