// Persistence of the stock properties through a stream, a property bag and a storage: a
// BackColor saved by one control comes back in another.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <map>
#include <string>
#include <vector>

#include "zelkor_h.h"

namespace {

// A property bag in memory.
class CMemoryBag final : public IPropertyBag {
public:
    ~CMemoryBag() {
        for (auto& item : m_values) ::VariantClear(&item.second);
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyBag)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        auto it = m_values.find(name);
        if (it == m_values.end()) return E_INVALIDARG;
        const VARTYPE wanted = V_VT(value);
        ::VariantInit(value);
        if (wanted == VT_EMPTY) return ::VariantCopy(value, &it->second);
        return ::VariantChangeType(value, &it->second, 0, wanted);
    }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
        VARIANT& slot = m_values[name];
        ::VariantClear(&slot);
        return ::VariantCopy(&slot, value);
    }
    std::map<std::wstring, VARIANT> m_values;
};

class Persistence : public ::testing::Test {
protected:
    void SetUp() override { ::CoInitialize(nullptr); }
    void TearDown() override { ::CoUninitialize(); }

    IDispatch* NewControl() {
        IDispatch* control = nullptr;
        EXPECT_EQ(::CoCreateInstance(CLSID_Zelkor, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     reinterpret_cast<void**>(&control)),
                  S_OK);
        return control;
    }
    static void PutBackColor(IDispatch* control, OLE_COLOR color) {
        VARIANT value;
        V_VT(&value) = VT_I4;
        V_I4(&value) = static_cast<LONG>(color);
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params = {&value, &put, 1, 1};
        ASSERT_EQ(control->Invoke(DISPID_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                                  nullptr),
                  S_OK);
    }
    static OLE_COLOR GetBackColor(IDispatch* control) {
        VARIANT result;
        ::VariantInit(&result);
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        EXPECT_EQ(control->Invoke(DISPID_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                  nullptr),
                  S_OK);
        EXPECT_EQ(V_VT(&result), VT_UI4);
        return V_UI4(&result);
    }
    template <class I>
    static I* As(IUnknown* object, const IID& iid) {
        I* result = nullptr;
        EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&result)), S_OK);
        return result;
    }
};

}  // namespace

TEST_F(Persistence, StreamRoundTripsBackColorUnderVersionOne) {
    IDispatch* first = NewControl();
    ASSERT_NE(first, nullptr);
    auto* save = As<IPersistStreamInit>(first, IID_IPersistStreamInit);
    ASSERT_EQ(save->InitNew(), S_OK);
    EXPECT_EQ(save->IsDirty(), S_FALSE);
    PutBackColor(first, 0x00123456);
    EXPECT_EQ(save->IsDirty(), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(save->Save(stream, TRUE), S_OK);
    EXPECT_EQ(save->IsDirty(), S_FALSE);
    CLSID clsid = {};
    save->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Zelkor));
    save->Release();
    first->Release();

    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    DWORD version = 0;
    ULONG read = 0;
    stream->Read(&version, sizeof version, &read);
    EXPECT_EQ(version, 0x00010000u);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);

    IDispatch* second = NewControl();
    auto* load = As<IPersistStreamInit>(second, IID_IPersistStreamInit);
    ASSERT_EQ(load->Load(stream), S_OK);
    EXPECT_EQ(GetBackColor(second), 0x00123456u);
    load->Release();
    second->Release();
    stream->Release();
}

TEST_F(Persistence, PropertyBagRoundTripsBackColor) {
    CMemoryBag bag;
    IDispatch* first = NewControl();
    auto* save = As<IPersistPropertyBag>(first, IID_IPersistPropertyBag);
    ASSERT_EQ(save->InitNew(), S_OK);
    PutBackColor(first, 0x0000FF00);
    ASSERT_EQ(save->Save(&bag, TRUE, TRUE), S_OK);
    save->Release();
    first->Release();
    ASSERT_TRUE(bag.m_values.count(L"_Version"));
    EXPECT_EQ(V_I4(&bag.m_values[L"_Version"]), 0x00010000);
    ASSERT_TRUE(bag.m_values.count(L"BackColor"));

    IDispatch* second = NewControl();
    auto* load = As<IPersistPropertyBag>(second, IID_IPersistPropertyBag);
    ASSERT_EQ(load->Load(&bag, nullptr), S_OK);
    EXPECT_EQ(GetBackColor(second), 0x0000FF00u);
    load->Release();
    second->Release();
}

TEST_F(Persistence, StorageRoundTripsBackColor) {
    ILockBytes* bytes = nullptr;
    ASSERT_EQ(::CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage* storage = nullptr;
    ASSERT_EQ(::StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
              S_OK);
    IDispatch* first = NewControl();
    auto* save = As<IPersistStorage>(first, IID_IPersistStorage);
    ASSERT_EQ(save->InitNew(storage), S_OK);
    PutBackColor(first, 0x00ABCDEF);
    ASSERT_EQ(save->Save(storage, TRUE), S_OK);
    save->SaveCompleted(nullptr);
    save->Release();
    first->Release();
    storage->Commit(STGC_DEFAULT);

    IDispatch* second = NewControl();
    auto* load = As<IPersistStorage>(second, IID_IPersistStorage);
    ASSERT_EQ(load->Load(storage), S_OK);
    EXPECT_EQ(GetBackColor(second), 0x00ABCDEFu);
    load->Release();
    second->Release();
    storage->Release();
    bytes->Release();
}

TEST_F(Persistence, ShortOrForeignStreamIsRefused) {
    IStream* stream = nullptr;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    const DWORD foreign[4] = {0x00020000, 1, 1, 0};
    stream->Write(foreign, 6, nullptr);  // short
    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    IDispatch* control = NewControl();
    auto* load = As<IPersistStreamInit>(control, IID_IPersistStreamInit);
    EXPECT_NE(load->Load(stream), S_OK);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    stream->Write(foreign, sizeof foreign, nullptr);  // another major version
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_NE(load->Load(stream), S_OK);
    load->Release();
    control->Release();
    stream->Release();
}

TEST_F(Persistence, ControlReportsItsClassMiscStatusAndPages) {
    IDispatch* control = NewControl();
    auto* object = As<IOleObject>(control, IID_IOleObject);
    DWORD misc = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
    EXPECT_EQ(misc, 0x00020191u);
    LPOLESTR type = nullptr;
    ASSERT_EQ(object->GetUserType(USERCLASSTYPE_FULL, &type), S_OK);
    EXPECT_STREQ(type, L"Zelkor Control");
    ::CoTaskMemFree(type);
    object->Release();

    auto* pages = As<ISpecifyPropertyPages>(control, IID_ISpecifyPropertyPages);
    CAUUID list = {};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 2u);
    const CLSID page = {0x708dc5d6, 0xd789, 0x4520, {0xa9, 0x8b, 0x08, 0xa3, 0x3f, 0x61, 0xb6, 0x42}};
    EXPECT_TRUE(IsEqualCLSID(list.pElems[0], page));
    EXPECT_TRUE(IsEqualCLSID(list.pElems[1], CLSID_CColorPropPage));
    ::CoTaskMemFree(list.pElems);
    pages->Release();

    auto* info = As<IProvideClassInfo2>(control, IID_IProvideClassInfo2);
    GUID events = {};
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    EXPECT_TRUE(IsEqualIID(events, DIID__DZelkorEvents));
    ITypeInfo* coclass = nullptr;
    EXPECT_EQ(info->GetClassInfo(&coclass), S_OK);
    if (coclass) coclass->Release();
    info->Release();
    control->Release();
}

namespace {

// Counts what the control asks and tells about bindable properties.
class CNotifySink final : public IPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyNotifySink)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnChanged(DISPID dispid) override {
        changed.push_back(dispid);
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID dispid) override {
        asked.push_back(dispid);
        return refuse ? S_FALSE : S_OK;
    }
    std::vector<DISPID> asked, changed;
    bool refuse = false;
};

}  // namespace

TEST_F(Persistence, BindableBackColorAsksAndTellsPropertyNotifySinks) {
    IDispatch* control = NewControl();
    auto* points = As<IConnectionPointContainer>(control, IID_IConnectionPointContainer);
    IEnumConnectionPoints* all = nullptr;
    ASSERT_EQ(points->EnumConnectionPoints(&all), S_OK);
    IConnectionPoint* listed[4] = {};
    ULONG fetched = 0;
    all->Next(4, listed, &fetched);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) listed[i]->Release();
    all->Release();

    IConnectionPoint* point = nullptr;
    ASSERT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, &point), S_OK);
    CNotifySink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

    PutBackColor(control, 0x00111111);
    EXPECT_EQ(sink.asked, std::vector<DISPID>{DISPID_BACKCOLOR});
    EXPECT_EQ(sink.changed, std::vector<DISPID>{DISPID_BACKCOLOR});

    sink.refuse = true;
    VARIANT value;
    V_VT(&value) = VT_I4;
    V_I4(&value) = 0x00222222;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &put, 1, 1};
    EXPECT_EQ(control->Invoke(DISPID_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
              CTL_E_SETNOTPERMITTED);
    EXPECT_EQ(GetBackColor(control), 0x00111111u);
    EXPECT_EQ(sink.changed.size(), 1u);

    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    point->Release();
    points->Release();
    control->Release();
}
