// COleControl: the base of an ActiveX control. It implements what containers call:
// embedding (IOleObject), in-place activation in a child window of the container
// (IOleInPlaceObject, IOleInPlaceActiveObject), IOleControl, drawing (IViewObject2),
// persistence of the stock properties (stream, property bag, storage), quick activation,
// the event connection point, class information, property pages and IDispatch driven by
// the registered type library, with IPropertyNotifySink for the bindable stock BackColor.
// A derived control describes itself with an
// OleControlClass, handles its members in InvokeMember and its window in WindowProc.
//
// The implementation is split by interface group: OleControl.cpp (object, IOleObject,
// IOleControl, window), OleControlInPlace.cpp (activation, IViewObject2),
// OleControlPersist.cpp (persistence, quick activation), OleControlDispatch.cpp
// (IDispatch, class info, property pages, stock properties, events).
#pragma once

#include <olectl.h>
#include <ocidl.h>

#include "framework/Com.h"
#include "framework/OleConnectionPoint.h"
#include "framework/Window.h"

struct OleControlClass {
    const CLSID* clsid;
    const GUID* libid;  // registered type library, loaded by version for the caller's locale
    WORD libMajor;
    WORD libMinor;
    LCID libLcid;  // the locale the library is registered under, tried after the caller's
    const IID* dispatchIid;  // the dispinterface whose members InvokeMember serves
    const IID* eventIid;     // the default source interface
    DWORD miscStatus;        // OLEMISC_* bits
    UINT userTypeNameId;     // string resource
    const CLSID* const* pages;  // property pages, in the order the properties verb shows them
    ULONG pageCount;
    DWORD persistVersion;    // property-set version, major in the high word
};

class COleControl : public IOleObject,
                    public IOleInPlaceObject,
                    public IOleInPlaceActiveObject,
                    public IOleControl,
                    public IViewObject2,
                    public IPersistStreamInit,
                    public IPersistPropertyBag,
                    public IPersistStorage,
                    public IQuickActivate,
                    public IConnectionPointContainer,
                    public IProvideClassInfo2,
                    public ISpecifyPropertyPages,
                    public IDispatch {
public:
    explicit COleControl(const OleControlClass& info);
    virtual ~COleControl();
    COleControl(const COleControl&) = delete;
    COleControl& operator=(const COleControl&) = delete;

    HWND GetSafeHwnd() const noexcept { return m_window ? m_window->GetSafeHwnd() : nullptr; }
    // Removes the controls' window class when the module is unloaded, so that a later load
    // at another address registers it afresh.
    static void UnregisterWindowClass();
    // The stock BackColor as stored (an OLE_COLOR) and as an RGB colour for drawing.
    OLE_COLOR GetBackColor() const noexcept { return m_clrBack; }
    COLORREF TranslateBackColor() const noexcept;
    // False when a property-notification sink refused the change.
    bool SetBackColor(OLE_COLOR color);
    // Redraws the control: its window, or the container's view of it.
    void InvalidateControl();
    // Calls the advised event sinks; args in declaration order. Dropped while frozen.
    void FireEvent(DISPID dispid, const VARIANT* args, UINT count);
    // An ambient property of the container; false when the site does not supply it.
    bool GetAmbientProperty(DISPID dispid, VARIANT* value);

    // ---- IUnknown ----
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ---- IOleObject ----
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR obj) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent,
                        LPCRECT pos) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

    // ---- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ----
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // ---- IOleControl ----
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID dispid) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // ---- IViewObject2 ----
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                      HDC targetDC, HDC drawDC, LPCRECTL bounds, LPCRECTL wbounds,
                      BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR), ULONG_PTR contArg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                             HDC targetDC, LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;

    // ---- IPersist, IPersistStreamInit, IPersistPropertyBag, IPersistStorage ----
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
    STDMETHODIMP InitNew(IStorage* storage) override;
    STDMETHODIMP Load(IStorage* storage) override;
    STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage* storage) override;
    STDMETHODIMP HandsOffStorage() override;

    // ---- IQuickActivate ----
    STDMETHODIMP QuickActivate(QACONTAINER* container, QACONTROL* control) override;
    STDMETHODIMP SetContentExtent(LPSIZEL size) override;
    STDMETHODIMP GetContentExtent(LPSIZEL size) override;

    // ---- IConnectionPointContainer ----
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    // ---- IProvideClassInfo2 ----
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    // ---- ISpecifyPropertyPages ----
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // ---- IDispatch ----
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;

protected:
    // The control's window procedure; a derived control calls the base for what it does
    // not handle. The base paints through OnDraw and fires the stock Click.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Drawing into dc; bounds is the control's rectangle in dc's coordinates.
    virtual void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid) {}
    virtual void OnBackColorChanged() { InvalidateControl(); }
    // Back to the default property values (InitNew); the base resets the stock properties.
    virtual void OnResetState();
    virtual void OnAboutBox() {}
    // A member of the dispatch interface, its arguments already checked against the type
    // library and converted to the declared types (declaration order). *result arrives
    // VT_EMPTY; set it for members that return a value.
    virtual HRESULT InvokeMember(DISPID dispid, WORD kind, VARIANT* args, UINT count,
                                 VARIANT* result) {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Keyboard messages for the control's windows before the container translates them.
    virtual bool PreTranslateMessage(MSG* msg) { return false; }
    // Shows the property pages in the system's property frame.
    HRESULT ShowPropertyPages(HWND owner);

private:
    // The control's window: routes its messages to the control's WindowProc and keeps the
    // control alive while one of them is being handled.
    class CControlWindow final : public CWnd {
    public:
        explicit CControlWindow(COleControl& control) noexcept : m_control(control) {}

    protected:
        LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    private:
        COleControl& m_control;
    };

    bool CreateControlWindow(HWND parent, const RECT& pos);
    void DestroyControlWindow();
    HRESULT InPlaceActivate(LONG verb, LPCRECT pos);
    HRESULT DoVerbGuarded(LONG verb, IOleClientSite* site, HWND parent, LPCRECT pos);
    HRESULT LoadBag(IPropertyBag* bag, IErrorLog* log);
    void ReleaseInPlaceSite();
    void ViewChanged();
    HRESULT LoadTypeLib(LCID lcid, ITypeLib** lib);
    HRESULT LoadTypeInfo(LCID lcid, ITypeInfo** info);
    HRESULT LoadStreamData(IStream* stream);
    HRESULT SaveStreamData(IStream* stream);
    void SetExtentPixels(int cx, int cy);

    const OleControlClass& m_info;
    CComRefCount m_ref;
    CWndPtr<CControlWindow> m_window;  // made with the first window; outlives a handler that frees the control
    bool m_bInPlaceActive = false;
    bool m_bUIActive = false;
    bool m_bClickDown = false;
    bool m_bDirty = false;
    LONG m_nFreezeEvents = 0;
    OLE_COLOR m_clrBack;
    SIZEL m_sizeExtent;  // HIMETRIC
    ComPtr<IOleClientSite> m_site;
    ComPtr<IOleInPlaceSite> m_inPlaceSite;
    ComPtr<IOleInPlaceFrame> m_frame;
    ComPtr<IOleInPlaceUIWindow> m_uiWindow;
    ComPtr<IOleAdviseHolder> m_adviseHolder;
    ComPtr<IAdviseSink> m_viewSink;
    DWORD m_viewAspects = 0;
    DWORD m_viewFlags = 0;
    ComPtr<ITypeInfo> m_typeInfo;
    COleConnectionPoint m_events;
    COleConnectionPoint m_propertyNotify;  // IPropertyNotifySink, for the bindable BackColor
};
