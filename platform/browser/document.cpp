// Documents, elements, collections, frames and embedded objects of a page,
// each a proxy for a remote object in this service's script world of its
// document.
#include <cmath>

#include "platform/browser/browser_internal.h"
#include "platform/browser/dispatch_object.h"

namespace ss::browser {
namespace {

using devtools::Member;
using devtools::ObjectOr;
using devtools::StringOr;

// Turns a JSON number into a LONG: anything that is not a number reads as 0, a value outside int's
// range is clamped to its nearest end, and the rest is rounded with lround (halves away from
// zero). For example, 12.5 gives 13, 3e9 gives 2147483647 and -3e9 gives -2147483648.
LONG ToLong(const Json& v) {
  if (!v.is_number()) return 0;
  double d = v.get<double>();
  // The range test is written negated so that NaN, which fails both comparisons, is caught here
  // too and then reads as 0, because it is neither above nor below zero.
  if (!(d > -2147483648.0 && d < 2147483647.0)) return d > 0 ? 2147483647 : (d < 0 ? -2147483647 - 1 : 0);
  return static_cast<LONG>(std::lround(d));
}

// A JSON string is converted from UTF-8; null, numbers and every other type give an empty BSTR, so
// callers get an empty string, not an error.
BSTR ToBstr(const Json& v) { return v.is_string() ? Utf8ToWide(v.get<std::string>()) : BSTR(); }

// One entry of Runtime.callFunctionOn's "arguments": the value itself, passed as JSON, rather than
// a reference to a remote object.
Json ArgValue(const Json& v) { return Json{{"value", v}}; }

// A remote result that names no object: it has no objectId (a primitive has none), it is
// JavaScript null (subtype "null"), or it is undefined. Callers read it as "nothing there".
bool IsNullRemote(const Json& remote) {
  return StringOr(remote, "objectId").empty() || StringOr(remote, "subtype") == "null" ||
         StringOr(remote, "type") == "undefined";
}

// The text an attribute value is written as.
std::string VariantText(const VARIANT& v) {
  // Only the types listed below are turned into text. Any other type gives "", so setAttribute
  // then writes an empty value.
  switch (v.vt()) {
    case VT_BSTR: return WideToUtf8(v.bstrVal());
    case VT_I2: return std::to_string(v.iVal());
    case VT_I4:
    case VT_INT: return std::to_string(v.lVal());
    case VT_UI4: return std::to_string(v.ulVal());
    case VT_BOOL: return v.boolVal() ? "true" : "false";
    case VT_R8: {
      char buf[64];
      // %g keeps six significant digits: 0.5 is written "0.5", 1234567.0 is written "1.23457e+06"
      // and 1e20 is written "1e+20".
      std::snprintf(buf, sizeof buf, "%g", v.dblVal());
      return buf;
    }
    default: return "";
  }
}

// One item of a collection as read in the collection's single round trip.
struct ItemInfo {
  // Stays false for an entry that the page reported as null (an item that is not an Element). Its
  // tag and offsets then stay empty and zero.
  bool element = false;
  BSTR tag;
  // Left, top, width and height, in this order. Offset's index 0..3 depends on this order.
  LONG offsets[4] = {0, 0, 0, 0};
};

// Reads the tag and offsets of every item: one call for the whole
// collection instead of five per element. Elements outside HTML (SVG) report
// their box relative to the page.
constexpr const char* kItemInfoFunction = R"(function() {
  const out = [];
  for (let i = 0; i < this.length; i++) {
    const e = this[i];
    if (!(e instanceof Element)) { out.push(null); continue; }
    if (e instanceof HTMLElement) {
      out.push([e.tagName, e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight]);
    } else {
      const r = e.getBoundingClientRect(), w = e.ownerDocument.defaultView;
      out.push([e.tagName, Math.round(r.left + w.scrollX), Math.round(r.top + w.scrollY),
                Math.round(r.width), Math.round(r.height)]);
    }
  }
  return out;
})";

// The rectangle the element's content covers on the page: the boxes of every
// element inside it and the text (a range over its contents gives the text's
// boxes at any depth); boxes without area (hidden elements) do not count.
// Null when nothing is shown.
constexpr const char* kContentBoundsFunction = R"(function() {
  const d = this.ownerDocument, w = d.defaultView;
  let l = Infinity, t = Infinity, r = -Infinity, b = -Infinity;
  const add = (rc) => {
    if (!(rc.width > 0 || rc.height > 0)) return;
    l = Math.min(l, rc.left); t = Math.min(t, rc.top);
    r = Math.max(r, rc.right); b = Math.max(b, rc.bottom);
  };
  const range = d.createRange();
  range.selectNodeContents(this);
  for (const rc of range.getClientRects()) add(rc);
  range.detach();
  for (const e of this.getElementsByTagName('*')) add(e.getBoundingClientRect());
  if (l === Infinity) return null;
  return [Math.floor(l + w.scrollX), Math.floor(t + w.scrollY), Math.ceil(r + w.scrollX), Math.ceil(b + w.scrollY)];
})";

// These declarations come first because elements create collections (children, all) and
// collections create elements.
class HtmlElement;
HRESULT NewElement(std::shared_ptr<DocContext> ctx, std::string objectId, IHTMLElement** out);
HRESULT NewCollection(std::shared_ptr<DocContext> ctx, std::string objectId, IDispatch** out);

// ---------------------------------------------------------------------------

class HtmlElement : public DispatchObject<IHTMLElement, IHTMLElement2, IHTMLBodyElement, IContentBounds> {
 public:
  // An element whose remote object is already known: its tag is read once and then cached, and its
  // offsets are read from the page at every call.
  HtmlElement(std::shared_ptr<DocContext> ctx, std::string objectId) : ctx_(std::move(ctx)), objectId_(std::move(objectId)) {}
  // An item of a collection, resolved to a remote object only when a call
  // needs one.
  HtmlElement(std::shared_ptr<DocContext> ctx, std::string listId, LONG index, const ItemInfo& info)
      : ctx_(std::move(ctx)), listId_(std::move(listId)), index_(index), tag_(info.tag), haveInfo_(true) {
    // These offsets are the values at the time the collection was loaded. Nothing refreshes them
    // later, even if the page's layout changes.
    for (int i = 0; i < 4; ++i) offsets_[i] = info.offsets[i];
  }

  // The tag comes from the cache once it is known. Check still runs first, so a document that has
  // been replaced fails here instead of answering from stale data.
  HRESULT get_tagName(BSTR* tag) override {
    if (!tag) return E_POINTER;
    if (haveInfo_ || !tag_.empty()) {
      HRESULT hr = ctx_->Check();
      if (Failed(hr)) return hr;
      *tag = tag_;
      return S_OK;
    }
    Json v;
    // Used only by elements made from an objectId: one round trip, after which tag_ is set and
    // later calls take the branch above.
    HRESULT hr = Value("function(){return this.tagName}", Json::array(), &v);
    if (Failed(hr)) return hr;
    tag_ = ToBstr(v);
    *tag = tag_;
    return S_OK;
  }

  // The script tests hasAttribute first, so a missing attribute (null, giving VT_NULL) can be told
  // apart from one set to "". The flags argument is ignored.
  HRESULT getAttribute(const BSTR& name, LONG, VARIANT* value) override {
    if (!value) return E_POINTER;
    value->Clear();
    Json v;
    HRESULT hr = Value("function(n){return this.hasAttribute(n) ? this.getAttribute(n) : null}",
                       Json::array({ArgValue(WideToUtf8(name))}), &v);
    if (Failed(hr)) return hr;
    *value = v.is_string() ? VARIANT::String(ToBstr(v)) : VARIANT::Null();
    return S_OK;
  }

  // The value is written as the text VariantText gives. The script returns true only so that it
  // has an answer to give, and the flags are ignored.
  HRESULT setAttribute(const BSTR& name, const VARIANT& value, LONG) override {
    Json v;
    return Value("function(n, v){this.setAttribute(n, v); return true}",
                 Json::array({ArgValue(WideToUtf8(name)), ArgValue(VariantText(value))}), &v);
  }

  // `removed` says whether the attribute existed before the call. It is VARIANT_FALSE when the
  // call failed, and hr carries the failure.
  HRESULT removeAttribute(const BSTR& name, LONG, VARIANT_BOOL* removed) override {
    Json v;
    HRESULT hr = Value("function(n){const had = this.hasAttribute(n); this.removeAttribute(n); return had}",
                       Json::array({ArgValue(WideToUtf8(name))}), &v);
    if (removed) *removed = (Succeeded(hr) && v.is_boolean() && v.get<bool>()) ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }

  // The indexes 0..3 follow the order of ItemInfo::offsets and of the script table in Offset.
  HRESULT get_offsetLeft(LONG* v) override { return Offset(0, v); }
  HRESULT get_offsetTop(LONG* v) override { return Offset(1, v); }
  HRESULT get_offsetWidth(LONG* v) override { return Offset(2, v); }
  HRESULT get_offsetHeight(LONG* v) override { return Offset(3, v); }

  // `children` holds direct child elements only. `all` (below) holds every descendant element.
  // Both are live collections in the page.
  HRESULT get_children(IDispatch** collection) override {
    return Collection("function(){return this.children}", collection);
  }
  HRESULT get_all(IDispatch** collection) override {
    return Collection("function(){return this.getElementsByTagName('*')}", collection);
  }
  // The new document object shares this element's context, so it goes stale together with it.
  HRESULT get_document(IDispatch** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    HRESULT hr = ctx_->Check();
    if (Failed(hr)) return hr;
    return NewDocument(ctx_, document);
  }

  // For the body these give the whole page's scrollable size (see Scroll). For other elements they
  // give the element's own size.
  HRESULT get_scrollWidth(LONG* v) override { return Scroll("scrollWidth", v); }
  HRESULT get_scrollHeight(LONG* v) override { return Scroll("scrollHeight", v); }

  // The names are the body's HTML attributes, written in lowercase.
  HRESULT get_leftMargin(VARIANT* v) override { return Margin("leftmargin", v); }
  HRESULT get_topMargin(VARIANT* v) override { return Margin("topmargin", v); }
  HRESULT get_rightMargin(VARIANT* v) override { return Margin("rightmargin", v); }
  HRESULT get_bottomMargin(VARIANT* v) override { return Margin("bottommargin", v); }

  // The result is in page coordinates as left, top, right, bottom. An answer of [10,20,110,70]
  // gives RECT{10,20,110,70}. When nothing is shown the result is an empty RECT with S_OK.
  HRESULT GetContentBounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = RECT{0, 0, 0, 0};
    Json v;
    HRESULT hr = Value(kContentBoundsFunction, Json::array(), &v);
    if (Failed(hr)) return hr;
    if (v.is_null()) return S_OK;  // nothing shown
    // The answer comes from outside this process, so its shape is checked before any element of it
    // is read.
    if (!v.is_array() || v.size() != 4 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number() ||
        !v[3].is_number()) {
      SetLastError("Chromium's answer about the content's place has another shape");
      return BROWSER_E_BAD_MESSAGE;
    }
    *bounds = RECT{ToLong(v[0]), ToLong(v[1]), ToLong(v[2]), ToLong(v[3])};
    return S_OK;
  }

 protected:
  // IHTMLBodyElement is offered only by a BODY element (an HTML element's tagName is in
  // uppercase). Every other interface is left to the base class.
  void* InternalQueryInterface(REFIID riid) override {
    if (riid == IHTMLBodyElement::iid) {
      BSTR tag;
      if (Failed(get_tagName(&tag)) || tag != u"BODY") return nullptr;
    }
    return DispatchObject::InternalQueryInterface(riid);
  }

  // GetPropertyValue reads DISPID 1 as tagName, 2 to 5 as the offsets, 6 as scrollWidth and
  // anything else as scrollHeight, so this list and that switch must keep the same order.
  const std::vector<std::u16string_view>& PropertyNames() const override {
    static const std::vector<std::u16string_view> names = {u"tagName",     u"offsetLeft",  u"offsetTop",
                                                           u"offsetWidth", u"offsetHeight", u"scrollWidth",
                                                           u"scrollHeight"};
    return names;
  }
  HRESULT GetPropertyValue(DISPID id, VARIANT* value) override {
    HRESULT hr;
    if (id == 1) {
      BSTR t;
      hr = get_tagName(&t);
      if (Succeeded(hr)) *value = VARIANT::String(t);
      return hr;
    }
    LONG n = 0;
    switch (id) {
      case 2: hr = get_offsetLeft(&n); break;
      case 3: hr = get_offsetTop(&n); break;
      case 4: hr = get_offsetWidth(&n); break;
      case 5: hr = get_offsetHeight(&n); break;
      case 6: hr = get_scrollWidth(&n); break;
      // This default case covers DISPID 7 (scrollHeight).
      default: hr = get_scrollHeight(&n); break;
    }
    if (Succeeded(hr)) *value = VARIANT::Long(n);
    return hr;
  }

 private:
  // A collection item gets its remote object the first time a call needs one, by reading
  // this[index] from the live collection, and the id is then cached. If the collection has changed
  // in the meantime, the result is a different element or none. For example, a list shrunk from 5
  // items to 3 gives null at index 4, which fails with RPC_E_DISCONNECTED.
  HRESULT Resolve() {
    // Once the object is known, only the document's validity is checked.
    if (!objectId_.empty()) return ctx_->Check();
    Json remote;
    HRESULT hr = ctx_->CallFunction(listId_, "function(i){return this[i]}", Json::array({ArgValue(index_)}), false, &remote);
    if (Failed(hr)) return hr;
    if (IsNullRemote(remote)) {
      SetLastError("The element is no longer in its collection");
      return RPC_E_DISCONNECTED;
    }
    objectId_ = StringOr(remote, "objectId");
    return S_OK;
  }

  // Every script call on this element goes through Resolve, so a collection item becomes a real
  // remote object before its first script runs.
  HRESULT Value(const std::string& fn, const Json& args, Json* value) {
    HRESULT hr = Resolve();
    if (Failed(hr)) return hr;
    return ctx_->CallValue(objectId_, fn, args, value);
  }

  HRESULT Offset(int which, LONG* out) {
    if (!out) return E_POINTER;
    // Collection items answer from the snapshot taken when the collection was loaded, which costs
    // no round trip.
    if (haveInfo_) {
      HRESULT hr = ctx_->Check();
      if (Failed(hr)) return hr;
      *out = offsets_[which];
      return S_OK;
    }
    // The table is indexed by `which`, 0 to 3, in the same order as offsets_.
    static const char* const kFns[4] = {"function(){return this.offsetLeft}", "function(){return this.offsetTop}",
                                        "function(){return this.offsetWidth}", "function(){return this.offsetHeight}"};
    Json v;
    HRESULT hr = Value(kFns[which], Json::array(), &v);
    if (Failed(hr)) return hr;
    *out = ToLong(v);
    return S_OK;
  }

  HRESULT Scroll(const char* which, LONG* out) {
    if (!out) return E_POINTER;
    // The body reports the page's whole scrollable size; an image shown
    // alone is a page as large as its body (the image and its margin), not
    // the window.
    std::string fn = std::string("function(){const d = this.ownerDocument;"
                                 "const e = (this === d.body && !d.contentType.startsWith('image/'))"
                                 " ? (d.scrollingElement || d.documentElement || this) : this;"
                                 "return Math.max(e.") + which + ", this === d.body ? this." + which + " : 0)}";
    Json v;
    HRESULT hr = Value(fn, Json::array(), &v);
    if (Failed(hr)) return hr;
    *out = ToLong(v);
    return S_OK;
  }

  // The margin attribute as written (null when absent). What the page's
  // style makes of the body's margins is not the attribute: a margin the
  // page did not write is not cut.
  HRESULT Margin(const char* attribute, VARIANT* out) {
    // The call goes through getAttribute, so a margin attribute the page did not write reads as
    // VT_NULL.
    if (!out) return E_POINTER;
    out->Clear();
    return getAttribute(Utf8ToWide(attribute), 0, out);
  }

  // Runs `fn` on the resolved element and wraps the collection it returns. A null answer gives
  // E_FAIL instead of an empty collection.
  HRESULT Collection(const char* fn, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = Resolve();
    if (Failed(hr)) return hr;
    Json remote;
    hr = ctx_->CallFunction(objectId_, fn, Json::array(), false, &remote);
    if (Failed(hr)) return hr;
    if (IsNullRemote(remote)) return E_FAIL;
    return NewCollection(ctx_, StringOr(remote, "objectId"), out);
  }

  std::shared_ptr<DocContext> ctx_;
  std::string objectId_;
  std::string listId_;
  LONG index_ = -1;
  // Empty until the tag is first read, unless the element was built from a collection item.
  BSTR tag_;
  // True only for collection items: their tag and offsets are then answered from ItemInfo instead
  // of from the page.
  bool haveInfo_ = false;
  LONG offsets_[4] = {0, 0, 0, 0};
};

HRESULT NewElement(std::shared_ptr<DocContext> ctx, std::string objectId, IHTMLElement** out) {
  return CreateInto<HtmlElement>(out, std::move(ctx), std::move(objectId));
}

// ---------------------------------------------------------------------------

class HtmlCollection : public LengthDispatch<IHTMLElementCollection> {
 public:
  HtmlCollection(std::shared_ptr<DocContext> ctx, std::string objectId)
      : ctx_(std::move(ctx)), objectId_(std::move(objectId)) {}

  // Once Load has run, the length is the snapshot's item count. Before that, the live length is
  // asked for without loading the items.
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    if (loaded_) {
      HRESULT hr = ctx_->Check();
      if (Failed(hr)) return hr;
      *length = static_cast<LONG>(items_.size());
      return S_OK;
    }
    Json v;
    HRESULT hr = ctx_->CallValue(objectId_, "function(){return this.length}", Json::array(), &v);
    if (Failed(hr)) return hr;
    *length = ToLong(v);
    return S_OK;
  }

  // A string finds the first element whose id or name attribute equals it. A number indexes the
  // loaded snapshot. A miss gives S_OK with a null `element`.
  HRESULT item(const VARIANT& name, const VARIANT&, IDispatch** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (name.vt() == VT_BSTR) {
      Json remote;
      HRESULT hr = ctx_->CallFunction(
          objectId_, "function(n){for (const e of this) if (e.id === n || e.getAttribute('name') === n) return e; return null}",
          Json::array({ArgValue(WideToUtf8(name.bstrVal()))}), false, &remote);
      // When the call succeeded but found nothing, hr is S_OK and `element` stays null.
      if (Failed(hr) || IsNullRemote(remote)) return hr;
      IHTMLElement* e = nullptr;
      hr = NewElement(ctx_, StringOr(remote, "objectId"), &e);
      *element = e;
      return hr;
    }
    LONG index;
    // A VT_UI4 value above LONG's range turns negative here, so the range test below rejects it.
    if (name.vt() == VT_I4 || name.vt() == VT_INT) index = name.lVal();
    else if (name.vt() == VT_I2) index = name.iVal();
    else if (name.vt() == VT_UI4) index = static_cast<LONG>(name.ulVal());
    else return E_INVALIDARG;
    HRESULT hr = Load();
    if (Failed(hr)) return hr;
    // An index outside the snapshot gives S_OK with a null `element`.
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return S_OK;
    const ItemInfo& info = items_[static_cast<std::size_t>(index)];
    if (!info.element) return S_OK;  // not an element: nothing to hand out
    // The element carries the collection's id and its index, not an objectId of its own: see
    // Resolve.
    return CreateInto<HtmlElement, IHTMLElement>(element, ctx_, objectId_, index, info);
  }

  // The tag comparison ignores case. The result is a plain array, not a live collection: its
  // length and its indexing work through the same scripts as a collection's.
  HRESULT tags(const VARIANT& tagName, IDispatch** collection) override {
    if (!collection) return E_POINTER;
    *collection = nullptr;
    if (tagName.vt() != VT_BSTR) return E_INVALIDARG;
    Json remote;
    HRESULT hr = ctx_->CallFunction(
        objectId_,
        "function(t){t = String(t).toUpperCase(); return Array.from(this).filter(e => e.tagName.toUpperCase() === t)}",
        Json::array({ArgValue(WideToUtf8(tagName.bstrVal()))}), false, &remote);
    if (Failed(hr)) return hr;
    if (IsNullRemote(remote)) return E_FAIL;
    return NewCollection(ctx_, StringOr(remote, "objectId"), collection);
  }


 private:
  // One round trip loads the tag and offsets of every item. Later calls only run Check. An entry
  // that is not a 5-element array becomes a non-element item, so the snapshot's indexes still
  // match the collection's.
  HRESULT Load() {
    if (loaded_) return ctx_->Check();
    Json v;
    HRESULT hr = ctx_->CallValue(objectId_, kItemInfoFunction, Json::array(), &v);
    if (Failed(hr)) return hr;
    if (!v.is_array()) return E_FAIL;
    items_.clear();
    items_.reserve(v.size());
    for (const Json& it : v) {
      ItemInfo info;
      if (it.is_array() && it.size() == 5) {
        info.element = true;
        info.tag = ToBstr(it[0]);
        for (int k = 0; k < 4; ++k) info.offsets[k] = ToLong(it[static_cast<std::size_t>(k) + 1]);
      }
      items_.push_back(std::move(info));
    }
    loaded_ = true;
    return S_OK;
  }

  std::shared_ptr<DocContext> ctx_;
  std::string objectId_;
  bool loaded_ = false;
  std::vector<ItemInfo> items_;
};

HRESULT NewCollection(std::shared_ptr<DocContext> ctx, std::string objectId, IDispatch** out) {
  return CreateInto<HtmlCollection>(out, std::move(ctx), std::move(objectId));
}

// ---------------------------------------------------------------------------

class HtmlLocation : public DispatchObject<IHTMLLocation> {
 public:
  // Each property read runs a fresh evaluation in the document's script world. Nothing is cached.
  explicit HtmlLocation(std::shared_ptr<DocContext> ctx) : ctx_(std::move(ctx)) {}
  HRESULT get_href(BSTR* v) override { return Read("href", v); }
  HRESULT get_pathname(BSTR* v) override { return Read("pathname", v); }

 protected:
  const std::vector<std::u16string_view>& PropertyNames() const override {
    static const std::vector<std::u16string_view> names = {u"href", u"pathname"};
    return names;
  }
  HRESULT GetPropertyValue(DISPID id, VARIANT* value) override {
    BSTR s;
    HRESULT hr = id == 1 ? get_href(&s) : get_pathname(&s);
    if (Succeeded(hr)) *value = VARIANT::String(s);
    return hr;
  }

 private:
  HRESULT Read(const char* what, BSTR* out) {
    if (!out) return E_POINTER;
    Json v;
    // document.location is null for a document without a window, and the expression then gives ''.
    // For example, "href" builds "document.location ? document.location.href : ''".
    HRESULT hr = ctx_->Evaluate(std::string("document.location ? document.location.") + what + " : ''", true, &v);
    if (Failed(hr)) return hr;
    *out = ToBstr((Member(v, "value") ? *Member(v, "value") : Json()));
    return S_OK;
  }
  std::shared_ptr<DocContext> ctx_;
};

// ---------------------------------------------------------------------------

class EmbeddedObject : public ComObject<IUnknown> {};

// Enumerates a fixed list. One position is shared by Next, Skip and Reset.
class EnumUnknown : public ComObject<IEnumUnknown> {
 public:
  explicit EnumUnknown(std::vector<ComPtr<IUnknown>> items) : items_(std::move(items)) {}
  HRESULT Next(ULONG count, IUnknown** out, ULONG* fetched) override {
    // When more than one item is asked for, `fetched` must be given, because fewer items may come
    // back.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      // Each item handed out gets its own reference, which the caller then owns.
      out[n] = items_[pos_].Get();
      out[n]->AddRef();
      ++n;
      ++pos_;
    }
    if (fetched) *fetched = n;
    // For example, with 3 items and the position at 2, Next(2) fetches one item and returns
    // S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    pos_ += count;
    // Skipping past the end clamps the position to the end and reports S_FALSE.
    if (pos_ > items_.size()) {
      pos_ = items_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IUnknown>> items_;
  std::size_t pos_ = 0;
};

// The frame elements of a document that show a page, in document order.
constexpr const char* kFrameOwners =
    "function(){return Array.from(this.querySelectorAll('frame, iframe')).filter(e => e.contentWindow)}";

class HtmlWindow;

// Each call runs kFrameOwners on the document as it is now, so counts and indexes follow frames
// that have been added or removed.
class FramesCollection : public LengthDispatch<IHTMLFramesCollection2> {
 public:
  explicit FramesCollection(std::shared_ptr<DocContext> ctx) : ctx_(std::move(ctx)) {}
  HRESULT item(const VARIANT& index, VARIANT* result) override;
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    std::string doc;
    HRESULT hr = ctx_->DocumentObject(&doc);
    if (Failed(hr)) return hr;
    Json v;
    // kFrameOwners is wrapped as an expression and called with the document as `this`.
    hr = ctx_->CallValue(doc, std::string("function(){return (") + kFrameOwners + ").call(this).length}", Json::array(), &v);
    if (Failed(hr)) return hr;
    *length = ToLong(v);
    return S_OK;
  }


 private:
  std::shared_ptr<DocContext> ctx_;
};

class HtmlWindow : public DispatchObject<IHTMLWindow2> {
 public:
  // A window is tied to a frame id, not to a document: each get_document builds a new context from
  // that frame's current script world, so it follows the frame's navigations.
  HtmlWindow(std::shared_ptr<Tab> tab, std::string frameId) : tab_(std::move(tab)), frameId_(std::move(frameId)) {}
  HRESULT get_document(IHTMLDocument2** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    std::shared_ptr<DocContext> ctx;
    // isTop is false: a frame's document offers no view interfaces (see
    // HtmlDocument::InternalQueryInterface).
    HRESULT hr = DocContext::ForFrame(tab_, frameId_, false, &ctx);
    if (Failed(hr)) return hr;
    ComPtr<IDispatch> d;
    hr = NewDocument(ctx, d.ReleaseAndGetAddressOf());
    if (Failed(hr)) return hr;
    return d->QueryInterface(IHTMLDocument2::iid, reinterpret_cast<void**>(document));
  }
  // Both item and length go through this frame's own document and its frames collection, so they
  // reach the frame's child frames.
  HRESULT item(const VARIANT& index, VARIANT* result) override {
    ComPtr<IHTMLDocument2> doc;
    HRESULT hr = get_document(doc.ReleaseAndGetAddressOf());
    if (Failed(hr)) return hr;
    ComPtr<IHTMLFramesCollection2> frames;
    hr = doc->get_frames(frames.ReleaseAndGetAddressOf());
    if (Failed(hr)) return hr;
    return frames->item(index, result);
  }
  HRESULT get_length(LONG* length) override {
    ComPtr<IHTMLDocument2> doc;
    HRESULT hr = get_document(doc.ReleaseAndGetAddressOf());
    if (Failed(hr)) return hr;
    ComPtr<IHTMLFramesCollection2> frames;
    hr = doc->get_frames(frames.ReleaseAndGetAddressOf());
    if (Failed(hr)) return hr;
    return frames->get_length(length);
  }

 protected:
  const std::vector<std::u16string_view>& PropertyNames() const override {
    static const std::vector<std::u16string_view> names = {u"document", u"length"};
    return names;
  }
  // DISPID 1 is the document. Every other DISPID reads as the length.
  HRESULT GetPropertyValue(DISPID id, VARIANT* value) override {
    if (id == 1) {
      ComPtr<IHTMLDocument2> doc;
      HRESULT hr = get_document(doc.ReleaseAndGetAddressOf());
      if (Succeeded(hr)) *value = VARIANT::Dispatch(doc.Get());
      return hr;
    }
    LONG n = 0;
    HRESULT hr = get_length(&n);
    if (Succeeded(hr)) *value = VARIANT::Long(n);
    return hr;
  }

 private:
  std::shared_ptr<Tab> tab_;
  std::string frameId_;
};

// The path is: the frame element at `index`, then its frame id from DOM.describeNode, then a
// window for that frame. Only VT_I4, VT_INT and VT_I2 indexes are accepted.
HRESULT FramesCollection::item(const VARIANT& index, VARIANT* result) {
  if (!result) return E_POINTER;
  result->Clear();
  LONG i;
  if (index.vt() == VT_I4 || index.vt() == VT_INT) i = index.lVal();
  else if (index.vt() == VT_I2) i = index.iVal();
  else return E_INVALIDARG;
  std::string doc;
  HRESULT hr = ctx_->DocumentObject(&doc);
  if (Failed(hr)) return hr;
  Json remote;
  hr = ctx_->CallFunction(doc, std::string("function(i){return (") + kFrameOwners + ").call(this)[i] || null}",
                          Json::array({ArgValue(i)}), false, &remote);
  if (Failed(hr)) return hr;
  if (IsNullRemote(remote)) return E_INVALIDARG;
  std::string frameId;
  hr = ctx_->FrameOfElement(StringOr(remote, "objectId"), &frameId);
  if (Failed(hr)) return hr;
  // An element that reports no frame id gives E_INVALIDARG.
  if (frameId.empty()) return E_INVALIDARG;
  auto w = MakeCom<HtmlWindow>(ctx_->tab(), frameId);
  if (!w) return E_OUTOFMEMORY;
  *result = VARIANT::Dispatch(w.Get());
  return S_OK;
}

// ---------------------------------------------------------------------------

class HtmlDocument
    : public DispatchObject<IHTMLDocument2, IHTMLDocument3, IOleContainer, IOleObject, IViewObject, IPageHold> {
 public:
  explicit HtmlDocument(std::shared_ptr<DocContext> ctx) : ctx_(std::move(ctx)) {}

  // Each expression is evaluated with `this` bound to the document object.
  HRESULT get_title(BSTR* v) override { return ReadText("this.title", v); }
  HRESULT get_URL(BSTR* v) override { return ReadText("this.URL", v); }
  HRESULT get_mimeType(BSTR* v) override { return ReadText("this.contentType", v); }

  // A document without a body yet gives S_OK with a null `body`.
  HRESULT get_body(IHTMLElement** body) override { return Element("function(){return this.body}", body); }
  HRESULT get_documentElement(IHTMLElement** root) override {
    return Element("function(){return this.documentElement}", root);
  }

  HRESULT get_location(IHTMLLocation** location) override { return NewPart<HtmlLocation>(location); }
  HRESULT get_frames(IHTMLFramesCollection2** frames) override { return NewPart<FramesCollection>(frames); }

  // A live collection of every element in the document. NewCollection returns an IDispatch, so the
  // collection interface is asked for afterwards.
  HRESULT get_all(IHTMLElementCollection** all) override {
    if (!all) return E_POINTER;
    *all = nullptr;
    std::string doc;
    HRESULT hr = ctx_->DocumentObject(&doc);
    if (Failed(hr)) return hr;
    Json remote;
    hr = ctx_->CallFunction(doc, "function(){return this.getElementsByTagName('*')}", Json::array(), false, &remote);
    if (Failed(hr)) return hr;
    if (IsNullRemote(remote)) return E_FAIL;
    ComPtr<IDispatch> c;
    hr = NewCollection(ctx_, StringOr(remote, "objectId"), c.ReleaseAndGetAddressOf());
    if (Failed(hr)) return hr;
    return c->QueryInterface(IHTMLElementCollection::iid, reinterpret_cast<void**>(all));
  }

  // Frames (each a browser) and other embedded objects, in document order.
  HRESULT EnumObjects(DWORD flags, IEnumUnknown** items) override {
    if (!items) return E_POINTER;
    *items = nullptr;
    std::vector<ComPtr<IUnknown>> list;
    if (flags & OLECONTF_EMBEDDINGS) {
      std::string doc;
      HRESULT hr = ctx_->DocumentObject(&doc);
      if (Failed(hr)) return hr;
      Json remote;
      hr = ctx_->CallFunction(doc, "function(){return Array.from(this.querySelectorAll('frame, iframe, object, embed, applet'))}",
                              Json::array(), false, &remote);
      if (Failed(hr)) return hr;
      if (IsNullRemote(remote)) return E_FAIL;
      std::string arrayId = StringOr(remote, "objectId");
      Json kinds;
      // One round trip marks which entries are frames with a window. Each frame's element is then
      // fetched by its index.
      hr = ctx_->CallValue(arrayId, "function(){return this.map(e => (e.localName === 'frame' || e.localName === 'iframe') && e.contentWindow ? 1 : 0)}",
                           Json::array(), &kinds);
      if (Failed(hr)) return hr;
      if (!kinds.is_array()) {
        SetLastError("Chromium's answer about the embedded objects has another shape");
        return BROWSER_E_BAD_MESSAGE;
      }
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i].is_number() && kinds[i] == 1) {
          Json el;
          hr = ctx_->CallFunction(arrayId, "function(i){return this[i]}", Json::array({ArgValue(i)}), false, &el);
          if (Failed(hr)) return hr;
          std::string frameId;
          if (!IsNullRemote(el)) {
            hr = ctx_->FrameOfElement(StringOr(el, "objectId"), &frameId);
            if (Failed(hr)) return hr;
          }
          if (!frameId.empty()) {
            ComPtr<IWebBrowser2> b;
            // The frame browser reports the tab's window handle as its own.
            hr = NewFrameBrowser(ctx_->tab(), frameId, ctx_->tab()->window.load(), b.ReleaseAndGetAddressOf());
            if (Failed(hr)) return hr;
            list.push_back(ComPtr<IUnknown>(b.Get()));
            continue;
          }
        }
        // The placeholder stands only for a position in the list: it answers nothing beyond
        // IUnknown.
        auto o = MakeCom<EmbeddedObject>();
        if (!o) return E_OUTOFMEMORY;
        list.push_back(ComPtr<IUnknown>(o.Get()));
      }
    }
    return CreateInto<EnumUnknown>(items, std::move(list));
  }

  // Extent and drawing work only on DVASPECT_CONTENT. They are reached only on the top document,
  // because InternalQueryInterface refuses the view interfaces elsewhere.
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
    return ViewGetExtent(*ctx_, size);
  }
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
    return ViewSetExtent(*ctx_, size);
  }
  HRESULT Draw(DWORD aspect, LONG, void*, const void*, HDC, HDC drawDC, const RECTL* bounds, const RECTL*, void*,
               std::uintptr_t) override {
    if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
    if (!bounds) return E_INVALIDARG;
    return ViewDraw(*ctx_, drawDC, bounds);
  }
  // Any nonzero BOOL counts as holding the page.
  HRESULT HoldPage(BOOL hold) override { return ViewHold(*ctx_, hold != 0); }

 protected:
  // The view (extent and drawing) belongs to the window's own document; a
  // frame's document has none of its own.
  void* InternalQueryInterface(REFIID riid) override {
    // A frame's context has isTop false, so a query for IOleObject, IViewObject or IPageHold gives
    // no interface.
    if ((riid == IOleObject::iid || riid == IViewObject::iid || riid == IPageHold::iid) && !ctx_->isTop())
      return nullptr;
    return DispatchObject::InternalQueryInterface(riid);
  }

  const std::vector<std::u16string_view>& PropertyNames() const override {
    static const std::vector<std::u16string_view> names = {u"title", u"URL", u"mimeType"};
    return names;
  }
  HRESULT GetPropertyValue(DISPID id, VARIANT* value) override {
    BSTR s;
    // DISPID 1 is the title and 2 is the URL. Every other DISPID reads as the MIME type.
    HRESULT hr = id == 1 ? get_title(&s) : id == 2 ? get_URL(&s) : get_mimeType(&s);
    if (Succeeded(hr)) *value = VARIANT::String(s);
    return hr;
  }

 private:
  // A new object of the document's (its location, its frames), while the
  // document still stands.
  template <typename T, typename I>
  HRESULT NewPart(I** out) {
    // The document is checked before the part is created. The part shares ctx_, so it goes stale
    // together with the document.
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = ctx_->Check();
    if (Failed(hr)) return hr;
    return CreateInto<T>(out, ctx_);
  }

  // A value that is not a string gives an empty BSTR with S_OK.
  HRESULT ReadText(const std::string& expr, BSTR* out) {
    if (!out) return E_POINTER;
    out->clear();
    std::string doc;
    HRESULT hr = ctx_->DocumentObject(&doc);
    if (Failed(hr)) return hr;
    Json v;
    hr = ctx_->CallValue(doc, "function(){return " + expr + "}", Json::array(), &v);
    if (Failed(hr)) return hr;
    *out = ToBstr(v);
    return S_OK;
  }

  HRESULT Element(const char* fn, IHTMLElement** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::string doc;
    HRESULT hr = ctx_->DocumentObject(&doc);
    if (Failed(hr)) return hr;
    Json remote;
    hr = ctx_->CallFunction(doc, fn, Json::array(), false, &remote);
    if (Failed(hr)) return hr;
    // A null answer (for example, no body yet) gives S_OK with `out` left null.
    if (IsNullRemote(remote)) return S_OK;
    return NewElement(ctx_, StringOr(remote, "objectId"), out);
  }

  std::shared_ptr<DocContext> ctx_;
};

// ---------------------------------------------------------------------------

class FrameBrowser : public WebBrowserDispatch<IWebBrowser2> {
 public:
  FrameBrowser(std::shared_ptr<Tab> tab, std::string frameId, HWND window)
      : tab_(std::move(tab)), frameId_(std::move(frameId)), window_(window) {}

  // A new context is made at each call, so the document of the frame's current page is returned.
  HRESULT get_Document(IDispatch** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    std::shared_ptr<DocContext> ctx;
    HRESULT hr = DocContext::ForFrame(tab_, frameId_, false, &ctx);
    if (Failed(hr)) return hr;
    return NewDocument(ctx, document);
  }
  HRESULT get_LocationURL(BSTR* url) override {
    if (!url) return E_POINTER;
    std::shared_ptr<DocContext> ctx;
    HRESULT hr = DocContext::ForFrame(tab_, frameId_, false, &ctx);
    if (Failed(hr)) return hr;
    Json v;
    hr = ctx->Evaluate("document.URL", true, &v);
    if (Failed(hr)) return hr;
    *url = ToBstr((Member(v, "value") ? *Member(v, "value") : Json()));
    return S_OK;
  }
  HRESULT get_HWND(HWND* window) override {
    if (!window) return E_POINTER;
    *window = window_;
    return S_OK;
  }
  HRESULT Navigate(const BSTR& url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    // Passing frameId to Page.navigate navigates only that frame. The other arguments are ignored,
    // and the tab call's HRESULT is passed through.
    return tab_->Call("Page.navigate", {{"url", WideToUtf8(url)}, {"frameId", frameId_}}, nullptr);
  }


 private:
  std::shared_ptr<Tab> tab_;
  std::string frameId_;
  HWND window_;
};

}  // namespace

// ---------------------------------------------------------------------------

HRESULT DocContext::ForFrame(const std::shared_ptr<Tab>& tab, const std::string& frameId, bool isTop,
                             std::shared_ptr<DocContext>* out) {
  // The tab tells the frame's session, script world (context id) and generation. Check later
  // compares that generation with the frame's current one.
  std::string session;
  int contextId = 0;
  std::uint64_t generation = 0;
  HRESULT hr = tab->WorldFor(frameId, &session, &contextId, &generation);
  if (Failed(hr)) return hr;
  *out = std::make_shared<DocContext>(tab, frameId, session, contextId, generation, isTop);
  return S_OK;
}

HRESULT DocContext::Check() const {
  // The connection is tested first, so a gone Chromium is reported as RPC_E_SERVER_DIED with the
  // tab's message, not as a replaced document.
  if (!tab_->Connection()->Alive()) {
    SetLastError(tab_->OnChromiumGone());
    return RPC_E_SERVER_DIED;
  }
  // A closed tab, or a frame whose generation has moved on (a new document), makes every object of
  // this context fail with RPC_E_DISCONNECTED.
  if (!tab_->Open() || tab_->FrameGeneration(frameId_) != generation_) {
    SetLastError("The document has been replaced or its window closed");
    return RPC_E_DISCONNECTED;
  }
  return S_OK;
}

HRESULT DocContext::FollowTopDocument() {
  // Only a top-level context can follow its window. It rebinds to the main frame's current world
  // and drops the cached document object, which belonged to the old world.
  if (!isTop_) return RPC_E_DISCONNECTED;
  std::string session;
  int contextId = 0;
  std::uint64_t generation = 0;
  const std::string frameId = tab_->MainFrameId();
  HRESULT hr = tab_->WorldFor(frameId, &session, &contextId, &generation);
  if (Failed(hr)) return hr;
  frameId_ = frameId;
  session_ = session;
  contextId_ = contextId;
  generation_ = generation;
  documentObjectId_.clear();
  return S_OK;
}

namespace {

// Chromium's words for a call on a document that has just been replaced
// (its script world destroyed while the call ran, or before it arrived).
bool DocumentGoneText(const std::string& text) {
  // Matched as substrings of Chromium's error text. Any of them means the call landed on a script
  // world that no longer exists.
  return text.find("Cannot find context") != std::string::npos ||
         text.find("Execution context was destroyed") != std::string::npos ||
         text.find("Inspected target navigated or closed") != std::string::npos ||
         text.find("Cannot find default execution context") != std::string::npos;
}

// A failed call on a document: RPC_E_DISCONNECTED when the document has
// gone meanwhile.
HRESULT CallFailure(const DocContext& ctx, HRESULT hr) {
  // Only E_FAIL (Chromium answered with an error) is examined further. Timeouts and other failures
  // pass through unchanged.
  if (hr != E_FAIL) return hr;
  const std::string text = tlsLastErrorValue();
  if (DocumentGoneText(text)) return RPC_E_DISCONNECTED;
  // Even without one of the known texts, a document that fails Check after the call counts as
  // replaced while the call ran.
  if (Failed(ctx.Check())) return RPC_E_DISCONNECTED;
  return E_FAIL;
}

HRESULT ScriptResult(const Json& r, Json* remote) {
  // An exception in the page's script turns into E_FAIL, with the text and the exception's
  // description as the last error. An exception that reads as a destroyed world turns into
  // RPC_E_DISCONNECTED.
  if (Member(r, "exceptionDetails")) {
    const Json& ex = ObjectOr(r, "exceptionDetails");
    std::string text = StringOr(ex, "text", "script error");
    if (devtools::ObjectMember(ex, "exception")) text += ": " + StringOr(ObjectOr(ex, "exception"), "description");
    SetLastError(text);
    return DocumentGoneText(text) ? RPC_E_DISCONNECTED : E_FAIL;
  }
  if (remote) *remote = ObjectOr(r, "result");
  return S_OK;
}

}  // namespace

HRESULT DocContext::Evaluate(const std::string& expression, bool byValue, Json* remote) {
  HRESULT hr = Check();
  if (Failed(hr)) return hr;
  Json r;
  // Remote objects it returns are kept in the object group "scrollsnap". silent keeps exceptions
  // from pausing the page's debugger.
  hr = tab_->CallOn(session_, "Runtime.evaluate",
                    {{"expression", expression}, {"contextId", contextId_}, {"returnByValue", byValue},
                     {"silent", true}, {"objectGroup", "scrollsnap"}},
                    &r);
  if (Failed(hr)) return CallFailure(*this, hr);
  return ScriptResult(r, remote);
}

HRESULT DocContext::EvaluateAwait(const std::string& expression, Json* value, int timeoutMs) {
  HRESULT hr = Check();
  if (Failed(hr)) return hr;
  Json r;
  // Waits for the expression's promise to settle. The DevTools call's own bound is 5 seconds
  // longer than timeoutMs: 10000 ms gives 15000 ms.
  hr = tab_->CallOn(session_, "Runtime.evaluate",
                    {{"expression", expression}, {"contextId", contextId_}, {"returnByValue", true},
                     {"awaitPromise", true}, {"silent", true}},
                    &r, timeoutMs + 5000);
  if (Failed(hr)) return CallFailure(*this, hr);
  Json remote;
  if (Failed(hr = ScriptResult(r, &remote))) return hr;
  if (value) {
    const Json* v = devtools::Member(remote, "value");
    *value = v ? *v : Json();
  }
  return S_OK;
}

HRESULT DocContext::CallFunction(const std::string& objectId, const std::string& function, const Json& args,
                                 bool byValue, Json* remote) {
  HRESULT hr = Check();
  if (Failed(hr)) return hr;
  Json r;
  // With byValue false the result is a reference to a remote object (its objectId). With byValue
  // true the result is the value as JSON.
  hr = tab_->CallOn(session_, "Runtime.callFunctionOn",
                    {{"functionDeclaration", function}, {"objectId", objectId}, {"arguments", args},
                     {"returnByValue", byValue}, {"silent", true}},
                    &r);
  if (Failed(hr)) return CallFailure(*this, hr);
  return ScriptResult(r, remote);
}

HRESULT DocContext::CallValue(const std::string& objectId, const std::string& function, const Json& args, Json* value) {
  Json remote;
  HRESULT hr = CallFunction(objectId, function, args, true, &remote);
  if (Failed(hr)) return hr;
  // A result without "value" (for example, undefined) reads as JSON null.
  const Json* v = Member(remote, "value");
  *value = v ? *v : Json();
  return S_OK;
}

HRESULT DocContext::FrameOfElement(const std::string& objectId, std::string* frameId) {
  frameId->clear();
  HRESULT hr = Check();
  if (Failed(hr)) return hr;
  Json r;
  // DOM.describeNode reports a frameId only for frame owner elements. For any other node frameId
  // is left empty.
  hr = tab_->CallOn(session_, "DOM.describeNode", {{"objectId", objectId}}, &r);
  if (Failed(hr)) return hr;
  *frameId = StringOr(ObjectOr(r, "node"), "frameId");
  return S_OK;
}

// The document's remote object is fetched once per context and cached. Check runs at every call,
// so a cached id is never used after its document has been replaced.
HRESULT DocContext::DocumentObject(std::string* objectId) {
  HRESULT hr = Check();
  if (Failed(hr)) return hr;
  if (documentObjectId_.empty()) {
    Json remote;
    hr = Evaluate("document", false, &remote);
    if (Failed(hr)) return hr;
    if (IsNullRemote(remote)) return E_FAIL;
    documentObjectId_ = StringOr(remote, "objectId");
  }
  *objectId = documentObjectId_;
  return S_OK;
}

HRESULT NewDocument(std::shared_ptr<DocContext> ctx, IDispatch** out) {
  if (!out) return E_POINTER;
  // An HtmlDocument is created and handed out through its IHTMLDocument2 interface, which the
  // IDispatch result points to.
  return CreateInto<HtmlDocument, IHTMLDocument2>(out, std::move(ctx));
}

HRESULT NewFrameBrowser(std::shared_ptr<Tab> tab, std::string frameId, HWND window, IWebBrowser2** out) {
  return CreateInto<FrameBrowser>(out, std::move(tab), std::move(frameId), window);
}

}  // namespace ss::browser
