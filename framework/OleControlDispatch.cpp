// COleControl: IDispatch through the registered type library, the stock properties,
// events and their connection point, class information and property pages.
#include "framework/OleControl.h"

#include "framework/Guard.h"
#include "framework/Instance.h"

#include <vector>

namespace {

// Owns a FUNCDESC borrowed from a type info.
class CFuncDesc {
public:
    // Takes over a descriptor that GetFuncDesc returned. The type info is kept as a plain pointer
    // with no reference of its own, so it has to outlive this object.
    CFuncDesc(ITypeInfo* info, FUNCDESC* desc) noexcept : m_info(info), m_desc(desc) {}
    // A copy would release the same FUNCDESC twice.
    CFuncDesc(const CFuncDesc&) = delete;
    CFuncDesc& operator=(const CFuncDesc&) = delete;
    ~CFuncDesc() {
        if (m_desc) m_info->ReleaseFuncDesc(m_desc);
    }
    const FUNCDESC* operator->() const noexcept { return m_desc; }

private:
    ITypeInfo* m_info;
    FUNCDESC* m_desc;
};

// Callers may combine flags: DISPATCH_METHOD | DISPATCH_PROPERTYGET matches a method as well as a
// property get. Put and putref stand in for each other, so a caller asking for one reaches a
// member declared as the other.
bool KindAccepts(INVOKEKIND kind, WORD flags) {
    switch (kind) {
    case INVOKE_FUNC:
        return (flags & DISPATCH_METHOD) != 0;
    case INVOKE_PROPERTYGET:
        return (flags & DISPATCH_PROPERTYGET) != 0;
    case INVOKE_PROPERTYPUT:
    case INVOKE_PROPERTYPUTREF:
        return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    }
    return false;
}

// The automation type of a declared type, following aliases such as OLE_COLOR.
HRESULT ResolveVarType(ITypeInfo* info, const TYPEDESC& desc, VARTYPE* vt, int depth = 0) {
    if (desc.vt != VT_USERDEFINED) {
        *vt = desc.vt;
        return S_OK;
    }
    // Limits the alias chain: depths 0 to 8 are followed, and a ninth nested alias ends in the
    // error instead of endless recursion. OLE_COLOR needs two calls: depth 0 sees the alias, depth
    // 1 sees its plain VT_UI4 and returns it.
    if (depth > 8) return TYPE_E_CIRCULARTYPE;
    ComPtr<ITypeInfo> ref;
    HRESULT hr = info->GetRefTypeInfo(desc.hreftype, ref.put());
    if (FAILED(hr)) return hr;
    TYPEATTR* attr = nullptr;
    hr = ref->GetTypeAttr(&attr);
    if (FAILED(hr)) return hr;
    // tdescAlias lives inside attr, so the recursion has to finish before ReleaseTypeAttr. The
    // enum and interface branches keep the S_OK left in hr by GetTypeAttr.
    if (attr->typekind == TKIND_ALIAS)
        hr = ResolveVarType(ref.get(), attr->tdescAlias, vt, depth + 1);
    else if (attr->typekind == TKIND_ENUM)
        *vt = VT_I4;
    else if (attr->typekind == TKIND_DISPATCH || attr->typekind == TKIND_INTERFACE)
        *vt = VT_DISPATCH;
    else
        hr = DISP_E_TYPEMISMATCH;
    ref->ReleaseTypeAttr(attr);
    return hr;
}

// A null BSTR, which copying would turn into an empty one.
bool IsNullText(const VARIANT& v) {
    // Both forms of text count: a BSTR held directly and one passed by reference. For the second,
    // a null reference is treated like a reference to a null BSTR.
    if (V_VT(&v) == VT_BSTR) return V_BSTR(&v) == nullptr;
    if (V_VT(&v) == (VT_BSTR | VT_BYREF)) return !V_BSTRREF(&v) || !*V_BSTRREF(&v);
    return false;
}

}  // namespace

// ---- IDispatch ------------------------------------------------------------------------

// The registry lookup for a locale falls back to the neutral ones only, so a library
// registered under one locale is also asked for under that locale.
HRESULT COleControl::LoadTypeLib(LCID lcid, ITypeLib** lib) {
    HRESULT hr = ::LoadRegTypeLib(*m_info.libid, m_info.libMajor, m_info.libMinor, lcid, lib);
    // The second attempt is skipped when it would repeat the first with the same locale.
    if (FAILED(hr) && lcid != m_info.libLcid)
        hr = ::LoadRegTypeLib(*m_info.libid, m_info.libMajor, m_info.libMinor, m_info.libLcid, lib);
    return hr;
}

HRESULT COleControl::LoadTypeInfo(LCID lcid, ITypeInfo** info) {
    *info = nullptr;
    // The dispatch interface's type info is loaded once and then shared by GetTypeInfo,
    // GetIDsOfNames and Invoke. Once it is cached, lcid has no further effect: the locale of the
    // first successful call decides. A failed load returns its error, and the next call tries
    // again.
    if (!m_typeInfo) {
        ComPtr<ITypeLib> lib;
        HRESULT hr = LoadTypeLib(lcid, lib.put());
        if (FAILED(hr)) return hr;
        hr = lib->GetTypeInfoOfGuid(*m_info.dispatchIid, m_typeInfo.put());
        if (FAILED(hr)) return hr;
    }
    return m_typeInfo.copy_to(info);
}

STDMETHODIMP COleControl::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP COleControl::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Zero is the sole valid index, matching the count of one from GetTypeInfoCount.
    if (index != 0) return DISP_E_BADINDEX;
    return LoadTypeInfo(lcid, info);
}

STDMETHODIMP COleControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                        DISPID* ids) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    ComPtr<ITypeInfo> info;
    HRESULT hr = LoadTypeInfo(lcid, info.put());
    if (FAILED(hr)) return hr;
    // The type info resolves names[0] to the member and any further names to parameter positions
    // counted from zero. Invoke relies on that numbering when it maps named arguments to slots.
    return info->GetIDsOfNames(names, count, ids);
}

// The member is looked up in the type library; the argument count, the named arguments and
// the argument types are checked and converted as the library declares them, with the
// standard DISP_E_* errors, before the control sees the call.
STDMETHODIMP COleControl::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                                 DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT* argErr) {
    return GuardCom([&]() -> HRESULT {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (!params) return E_INVALIDARG;
        if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
        if (params->cNamedArgs > params->cArgs ||
            (params->cNamedArgs && !params->rgdispidNamedArgs))
            return E_INVALIDARG;

        ComPtr<ITypeInfo> info;
        HRESULT hr = LoadTypeInfo(lcid, info.put());
        if (FAILED(hr)) return hr;
        TYPEATTR* attr = nullptr;
        hr = info->GetTypeAttr(&attr);
        if (FAILED(hr)) return hr;
        // The count is copied out because attr is invalid after the release.
        const UINT funcCount = attr->cFuncs;
        info->ReleaseTypeAttr(attr);

        FUNCDESC* found = nullptr;
        // A property's get and put share one memid but have separate FUNCDESCs, so the ID and the
        // kind must both match. The first match wins and stays unreleased for CFuncDesc; the
        // others are released at once, and an index whose description can't be read is passed
        // over.
        for (UINT i = 0; i < funcCount && !found; ++i) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(i, &desc))) continue;
            if (desc->memid == dispid && KindAccepts(desc->invkind, flags))
                found = desc;
            else
                info->ReleaseFuncDesc(desc);
        }
        if (!found) return DISP_E_MEMBERNOTFOUND;
        // Declared after info, so it is destroyed first and can still release its descriptor
        // through it.
        CFuncDesc func(info.get(), found);

        // The count must match exactly, with no filling in of optional parameters. For a property
        // put cParams includes the new value, so a plain property declares one parameter.
        const UINT declared = static_cast<UINT>(func->cParams);
        if (params->cArgs != declared) return DISP_E_BADPARAMCOUNT;
        const bool put = func->invkind == INVOKE_PROPERTYPUT || func->invkind == INVOKE_PROPERTYPUTREF;

        // Slot of each argument in declaration order: positional ones come last to first in
        // rgvarg after the named ones; a named one carries its position as its DISPID, except
        // the value of a property put.
        std::vector<int> source(declared, -1);
        const UINT named = params->cNamedArgs;
        // Entry n of rgdispidNamedArgs describes rgvarg[n], so n serves as the source index and as
        // the reported error position. In a put, DISPID_PROPERTYPUT is the one name accepted, and
        // it selects the last slot. declared - 1 can't wrap there: a named argument implies cArgs
        // is at least 1, and cArgs equals declared.
        for (UINT n = 0; n < named; ++n) {
            const DISPID id = params->rgdispidNamedArgs[n];
            UINT slot;
            if (put && id == DISPID_PROPERTYPUT)
                slot = declared - 1;
            else if (!put && id >= 0 && static_cast<UINT>(id) < declared)
                slot = static_cast<UINT>(id);
            else {
                if (argErr) *argErr = n;
                return DISP_E_PARAMNOTFOUND;
            }
            // Two names for the same slot are refused; otherwise the later one would silently
            // replace the earlier.
            if (source[slot] != -1) {
                if (argErr) *argErr = n;
                return DISP_E_PARAMNOTFOUND;
            }
            source[slot] = static_cast<int>(n);
        }
        UINT positional = 0;
        // Fills the free slots from the end of rgvarg. For f(a, b, c) with c named, rgvarg holds
        // c, b, a and source[2] is already 0. Slot 0 then gets 3 - 1 - 0 = 2, which is a, and slot
        // 1 gets 3 - 1 - 1 = 1, which is b.
        for (UINT slot = 0; slot < declared; ++slot) {
            if (source[slot] != -1) continue;
            if (positional >= params->cArgs - named) return DISP_E_PARAMNOTOPTIONAL;
            source[slot] = static_cast<int>(params->cArgs - 1 - positional);
            ++positional;
        }

        // Holds the converted arguments in declaration order, so args[0] is the first parameter,
        // the reverse of rgvarg.
        CVariantArray args(declared);
        for (UINT slot = 0; slot < declared; ++slot) {
            const UINT index = static_cast<UINT>(source[slot]);
            VARTYPE vt = VT_EMPTY;
            hr = ResolveVarType(info.get(), func->lprgelemdescParam[slot].tdesc, &vt);
            if (FAILED(hr)) return hr;
            VARIANT plain;
            ::VariantInit(&plain);
            // Follows VT_BYREF to the value behind it, so the member works on copies and nothing
            // is written back through the caller's references. The copy loses the difference
            // between null and empty text, which is why IsNullText is given the original argument.
            hr = ::VariantCopyInd(&plain, &params->rgvarg[index]);
            if (SUCCEEDED(hr)) {
                if (vt == VT_VARIANT) {
                    hr = ::VariantCopy(&args[slot], &plain);
                } else if (vt == VT_BSTR && IsNullText(params->rgvarg[index])) {
                    V_VT(&args[slot]) = VT_BSTR;  // a null text stays null
                    V_BSTR(&args[slot]) = nullptr;
                } else {
                    hr = ::VariantChangeType(&args[slot], &plain, 0, vt);
                }
            }
            ::VariantClear(&plain);
            // The reported position is an index into rgvarg, not the declaration slot. Overflow
            // and lack of memory keep their own codes; other failures are folded into a type
            // mismatch.
            if (FAILED(hr)) {
                if (argErr) *argErr = index;
                return hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
            }
        }

        VARIANT value;
        ::VariantInit(&value);
        // The kind the library declares, not the caller's flags, goes on to InvokeMember.
        // INVOKEKIND and DISPATCH_* share their values, so flags of 3 on a property arrive as 2, a
        // plain get.
        const WORD kind = static_cast<WORD>(func->invkind);
        // BackColor and AboutBox are answered here before InvokeMember is asked, so a control's
        // own member can't use these DISPIDs. Reading V_UI4 relies on the library declaring
        // BackColor with a 32-bit type such as OLE_COLOR.
        if (dispid == DISPID_BACKCOLOR) {
            hr = S_OK;
            if (put) {
                // False means a sink refused in RequestEdit; the caller gets an error and the
                // colour stays as it was.
                if (!SetBackColor(V_UI4(&args[0]))) hr = CTL_E_SETNOTPERMITTED;
            } else {
                V_VT(&value) = VT_UI4;  // OLE_COLOR
                V_UI4(&value) = m_clrBack;
            }
        } else if (dispid == DISPID_ABOUTBOX) {
            OnAboutBox();
            hr = S_OK;
        } else {
            hr = InvokeMember(dispid, kind, args.data(), declared, &value);
        }
        // The assignment is a bitwise move: result now owns any string or interface, so value must
        // not be cleared on this path. With a failure or no result pointer, value is cleared
        // instead.
        if (SUCCEEDED(hr) && result) {
            ::VariantClear(result);
            *result = value;  // hands over what value holds
        } else {
            ::VariantClear(&value);
        }
        return hr;
    });
}

// ---- stock properties, ambient properties, events -------------------------------------

COLORREF COleControl::TranslateBackColor() const noexcept {
    COLORREF rgb = 0;
    // m_clrBack may hold a system colour index such as 0x80000005 instead of an RGB value. If it
    // can't be translated, the window colour is used, so callers get a usable colour in either
    // case.
    if (FAILED(::OleTranslateColor(m_clrBack, nullptr, &rgb))) rgb = ::GetSysColor(COLOR_WINDOW);
    return rgb;
}

// BackColor is bindable and asks first: a property-notification sink may refuse the change.
bool COleControl::SetBackColor(OLE_COLOR color) {
    // Setting the current colour succeeds without asking the sinks, notifying them or marking the
    // control dirty.
    if (color == m_clrBack) return true;
    if (!m_propertyNotify.RequestEdit(DISPID_BACKCOLOR)) return false;
    // The new value is stored before Changed runs, so a sink that reads BackColor back from its
    // notification gets the new colour.
    m_clrBack = color;
    m_bDirty = true;
    OnBackColorChanged();
    m_propertyNotify.Changed(DISPID_BACKCOLOR);
    return true;
}

// The variant must be initialised by the caller, since it is cleared before the call, and the
// caller clears it afterwards. An early false leaves it untouched. A container that answers with
// VT_EMPTY counts as not having the property.
bool COleControl::GetAmbientProperty(DISPID dispid, VARIANT* value) {
    if (!m_site || !value) return false;
    ComPtr<IDispatch> ambient;
    if (FAILED(m_site.query(IID_IDispatch, ambient))) return false;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    ::VariantClear(value);
    HRESULT hr = ambient->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                 value, nullptr, nullptr);
    return SUCCEEDED(hr) && V_VT(value) != VT_EMPTY;
}

void COleControl::FireEvent(DISPID dispid, const VARIANT* args, UINT count) {
    // Events raised while frozen are dropped, not queued for later.
    if (m_nFreezeEvents > 0) return;
    AddRef();  // a handler may release the control
    m_events.Fire(dispid, args, count);
    // May destroy the control if a handler gave up the last outside reference, so no member may be
    // touched after it.
    Release();
}

STDMETHODIMP COleControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return GuardCom([&]() -> HRESULT {
        return CreateConnectionPointEnum({&m_events, &m_propertyNotify}, points);
    });
}

STDMETHODIMP COleControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    // These are the same two points that EnumConnectionPoints lists; a new one has to be added in
    // both places. The returned pointer carries a reference for the caller.
    for (COleConnectionPoint* candidate : {&m_events, &m_propertyNotify}) {
        if (IsEqualIID(riid, candidate->GetIid())) {
            *point = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

// ---- class information and property pages ---------------------------------------------

STDMETHODIMP COleControl::GetClassInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // The library is loaded again here because m_typeInfo describes the dispatch interface, while
    // this method returns the description found under the class ID.
    ComPtr<ITypeLib> lib;
    HRESULT hr = LoadTypeLib(LOCALE_USER_DEFAULT, lib.put());
    if (FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(*m_info.clsid, info);
}

STDMETHODIMP COleControl::GetGUID(DWORD kind, GUID* guid) {
    if (!guid) return E_POINTER;
    // The default event interface is the one kind supported; for others the output is set to
    // GUID_NULL as well as failing.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = *m_info.eventIid;
    return S_OK;
}

STDMETHODIMP COleControl::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // The array is cleared first and cElems is set last, so a failed allocation leaves an empty,
    // consistent result. No pages is a success with a null array.
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (m_info.pageCount == 0) return S_OK;
    // The caller owns this block and frees it with CoTaskMemFree, as ShowPropertyPages does.
    pages->pElems = static_cast<GUID*>(::CoTaskMemAlloc(sizeof(GUID) * m_info.pageCount));
    if (!pages->pElems) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < m_info.pageCount; ++i) pages->pElems[i] = *m_info.pages[i];
    pages->cElems = m_info.pageCount;
    return S_OK;
}

HRESULT COleControl::ShowPropertyPages(HWND owner) {
    CAUUID pages = {};
    HRESULT hr = GetPages(&pages);
    if (FAILED(hr)) return hr;
    // Without an owner from the caller, the container's window is used while in-place active;
    // otherwise the owner stays null.
    if (!owner && m_inPlaceSite) m_inPlaceSite->GetWindow(&owner);
    wchar_t caption[256] = {};
    ::LoadStringW(ModuleInstance(), m_info.userTypeNameId, caption, 256);
    // The control reaches IUnknown through several interfaces, so the cast names one path. The
    // pointer is borrowed for the call and adds no reference.
    IUnknown* self = static_cast<IOleObject*>(this);
    // The frame is modal and returns once closed, so the page list can be freed straight after.
    hr = ::OleCreatePropertyFrame(owner, 0, 0, caption, 1, &self, pages.cElems, pages.pElems,
                                  LOCALE_USER_DEFAULT, 0, nullptr);
    ::CoTaskMemFree(pages.pElems);
    return hr;
}
