// COleControl: persistence of the stock properties and quick activation.
//
// The property set is the version, the extent (HIMETRIC) and BackColor. In a stream it is
// four little-endian 32-bit values in that order; in a property bag the names "_Version",
// "_ExtentX", "_ExtentY" and "BackColor". A storage keeps the stream as "Contents".
#include "framework/OleControl.h"

#include "framework/Guard.h"
#include "framework/Trace.h"

namespace {

const wchar_t kContentsStream[] = L"Contents";
// 16 bytes. The read, the write and GetSizeMax share this, so a change to the layout has to reach
// all three.
const ULONG kStreamBytes = 4 * sizeof(DWORD);

bool ReadBagLong(IPropertyBag* bag, IErrorLog* log, const wchar_t* name, LONG* value) {
    VARIANT v;
    ::VariantInit(&v);
    // The preset type tells the bag which type is wanted. A bag may still answer with text, so
    // "255" is converted to 255. A missing or unconvertible value gives false and leaves *value as
    // it was, which lets callers keep their defaults.
    V_VT(&v) = VT_I4;
    HRESULT hr = bag->Read(name, &v, log);
    if (SUCCEEDED(hr) && V_VT(&v) != VT_I4) hr = ::VariantChangeType(&v, &v, 0, VT_I4);
    const bool ok = SUCCEEDED(hr) && V_VT(&v) == VT_I4;
    if (ok) *value = V_I4(&v);
    ::VariantClear(&v);
    return ok;
}

HRESULT WriteBagLong(IPropertyBag* bag, const wchar_t* name, LONG value) {
    VARIANT v;
    // A VT_I4 variant owns nothing, so it needs no clearing after the write.
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return bag->Write(name, &v);
}

}  // namespace

void COleControl::OnResetState() {
    VARIANT ambient;
    ::VariantInit(&ambient);
    // The container's ambient colour is used when it exists and converts to a 32-bit number.
    // Otherwise the colour becomes 0x80000000 | 5 = 0x80000005, the system window colour, which
    // follows the user's theme. The extent is not touched.
    if (GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, &ambient) &&
        SUCCEEDED(::VariantChangeType(&ambient, &ambient, 0, VT_I4)))
        m_clrBack = static_cast<OLE_COLOR>(V_I4(&ambient));
    else
        m_clrBack = 0x80000000 | COLOR_WINDOW;
    ::VariantClear(&ambient);
}

STDMETHODIMP COleControl::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = *m_info.clsid;
    return S_OK;
}

STDMETHODIMP COleControl::IsDirty() { return m_bDirty ? S_OK : S_FALSE; }

STDMETHODIMP COleControl::InitNew() {
    return GuardCom([&]() -> HRESULT {
        OnResetState();
        // Cleared after the reset, so a new control starts out unmodified.
        m_bDirty = false;
        return S_OK;
    });
}

// Shared by the stream and storage forms of Load. The values are read into a local array, and
// members change only after the length and version checks, so a rejected stream leaves the control
// as it was. The version's high word is its major part: 0x00010005 loads where 0x00010000 is
// current, 0x00020000 does not.
HRESULT COleControl::LoadStreamData(IStream* stream) {
    DWORD values[4] = {};
    ULONG read = 0;
    HRESULT hr = stream->Read(values, kStreamBytes, &read);
    if (FAILED(hr)) return hr;
    // Read can succeed with fewer bytes at the end of the stream, so the count is checked
    // separately.
    if (read != kStreamBytes) return STG_E_READFAULT;
    // Only sets of our major version are understood.
    if (HIWORD(values[0]) != HIWORD(m_info.persistVersion)) return E_FAIL;
    m_sizeExtent.cx = static_cast<LONG>(values[1]);
    m_sizeExtent.cy = static_cast<LONG>(values[2]);
    // Assigned directly instead of through SetBackColor: loading must neither ask the sinks for
    // permission nor mark the control dirty. OnBackColorChanged still runs, so the control can
    // react to the colour.
    m_clrBack = values[3];
    m_bDirty = false;
    OnBackColorChanged();
    return S_OK;
}

// The order must mirror LoadStreamData. The dirty flag is left to the callers, since they differ
// on when to clear it.
HRESULT COleControl::SaveStreamData(IStream* stream) {
    const DWORD values[4] = {m_info.persistVersion, static_cast<DWORD>(m_sizeExtent.cx),
                             static_cast<DWORD>(m_sizeExtent.cy), m_clrBack};
    ULONG written = 0;
    HRESULT hr = stream->Write(values, kStreamBytes, &written);
    if (FAILED(hr)) return hr;
    return written == kStreamBytes ? S_OK : STG_E_WRITEFAULT;
}

STDMETHODIMP COleControl::Load(LPSTREAM stream) {
    return GuardCom([&]() -> HRESULT {
        if (!stream) return E_POINTER;
        return LoadStreamData(stream);
    });
}

STDMETHODIMP COleControl::Save(LPSTREAM stream, BOOL clearDirty) {
    if (!stream) return E_POINTER;
    HRESULT hr = SaveStreamData(stream);
    // A container saving a copy passes FALSE, and the control stays dirty with respect to its
    // original.
    if (SUCCEEDED(hr) && clearDirty) m_bDirty = false;
    return hr;
}

STDMETHODIMP COleControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    size->QuadPart = kStreamBytes;
    return S_OK;
}

STDMETHODIMP COleControl::Load(IPropertyBag* bag, IErrorLog* log) {
    const HRESULT hr = LoadBag(bag, log);
    if (TraceOn())
        Trace("ole", "Load(property bag) -> 0x%08lX, BackColor 0x%08lX", static_cast<unsigned long>(hr),
              static_cast<unsigned long>(m_clrBack));
    return hr;
}

HRESULT COleControl::LoadBag(IPropertyBag* bag, IErrorLog* log) {
    return GuardCom([&]() -> HRESULT {
        if (!bag) return E_POINTER;
        OnResetState();  // missing properties keep their defaults
        LONG version = 0;
        if (ReadBagLong(bag, log, L"_Version", &version) &&
            HIWORD(static_cast<DWORD>(version)) != HIWORD(m_info.persistVersion))
            return E_FAIL;
        LONG value = 0;
        if (ReadBagLong(bag, log, L"_ExtentX", &value) && value >= 0) m_sizeExtent.cx = value;
        if (ReadBagLong(bag, log, L"_ExtentY", &value) && value >= 0) m_sizeExtent.cy = value;
        if (ReadBagLong(bag, log, L"BackColor", &value)) m_clrBack = static_cast<OLE_COLOR>(value);
        m_bDirty = false;
        OnBackColorChanged();
        return S_OK;
    });
}

STDMETHODIMP COleControl::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    if (!bag) return E_POINTER;
    HRESULT hr = WriteBagLong(bag, L"_Version", static_cast<LONG>(m_info.persistVersion));
    // Writing stops at the first failure, which is returned, and the control then stays dirty.
    if (SUCCEEDED(hr)) hr = WriteBagLong(bag, L"_ExtentX", m_sizeExtent.cx);
    if (SUCCEEDED(hr)) hr = WriteBagLong(bag, L"_ExtentY", m_sizeExtent.cy);
    if (SUCCEEDED(hr)) hr = WriteBagLong(bag, L"BackColor", static_cast<LONG>(m_clrBack));
    if (SUCCEEDED(hr) && clearDirty) m_bDirty = false;
    return hr;
}

// The storage is not kept; each Load or Save receives the one it works on.
STDMETHODIMP COleControl::InitNew(IStorage*) { return InitNew(); }

STDMETHODIMP COleControl::Load(IStorage* storage) {
    return GuardCom([&]() -> HRESULT {
        if (!storage) return E_POINTER;
        ComPtr<IStream> stream;
        // Compound files require exclusive sharing for a stream opened inside a storage.
        HRESULT hr = storage->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                         stream.put());
        if (FAILED(hr)) return hr;
        return LoadStreamData(stream.get());
    });
}

STDMETHODIMP COleControl::Save(IStorage* storage, BOOL) {
    if (!storage) return E_POINTER;
    ComPtr<IStream> stream;
    // STGM_CREATE replaces an existing stream, so saving again into the same storage works.
    HRESULT hr = storage->CreateStream(kContentsStream,
                                       STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                       stream.put());
    if (FAILED(hr)) return hr;
    hr = SaveStreamData(stream.get());
    // The same-as-load argument is ignored: a successful save clears the flag in either case.
    if (SUCCEEDED(hr)) m_bDirty = false;
    return hr;
}

STDMETHODIMP COleControl::SaveCompleted(IStorage*) { return S_OK; }

// No storage or stream is held between calls, so there is nothing to release here or to take up
// again in SaveCompleted.
STDMETHODIMP COleControl::HandsOffStorage() { return S_OK; }

// ---- IQuickActivate -------------------------------------------------------------------

STDMETHODIMP COleControl::QuickActivate(QACONTAINER* container, QACONTROL* control) {
    return GuardCom([&]() -> HRESULT {
        if (!container || !control) return E_POINTER;
        // The container's structure may be shorter than the current one as long as it reaches
        // pUnkEventSink, the last field read here. The control's structure has to be full size
        // because its fields are filled in below.
        if (container->cbSize < offsetof(QACONTAINER, pUnkEventSink) + sizeof(IUnknown*) ||
            control->cbSize < sizeof(QACONTROL))
            return E_INVALIDARG;
        // The site comes first; if it is refused, no sink has been connected and nothing needs
        // undoing.
        HRESULT hr = SetClientSite(container->pClientSite);
        if (FAILED(hr)) return hr;
        if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
        // Zero means no connection, so the container can tell from the cookie whether its event
        // sink was attached. The property-notification cookie below stays zero too.
        control->dwEventCookie = 0;
        if (container->pUnkEventSink) m_events.Advise(container->pUnkEventSink, &control->dwEventCookie);
        control->dwMiscStatus = m_info.miscStatus;
        control->dwViewStatus = 0;
        control->dwPropNotifyCookie = 0;
        control->dwPointerActivationPolicy = 0;
        return S_OK;
    });
}

// Both content-extent calls go through the IOleObject methods with the content aspect, so one size
// serves both interfaces.
STDMETHODIMP COleControl::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }

STDMETHODIMP COleControl::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }
