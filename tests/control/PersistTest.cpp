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

#include "framework/Com.h"
#include "zelkor_h.h"

namespace {

// A property bag in memory.
class CMemoryBag final : public IPropertyBag {
public:
    // VARIANT is a plain struct that frees nothing by itself, so strings or objects held in the
    // map have to be cleared here.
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
    // The counts are fixed because the bag lives on the test's stack and is never deleted through
    // Release. It has to outlive every user of its pointer.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        auto it = m_values.find(name);
        // The answer for a name the bag does not hold; value is left untouched.
        if (it == m_values.end()) return E_INVALIDARG;
        // The caller passes the type it wants in the VARIANT itself, so it has to be saved before
        // VariantInit resets it to VT_EMPTY. An empty type means the value is returned as stored.
        const VARTYPE wanted = V_VT(value);
        ::VariantInit(value);
        if (wanted == VT_EMPTY) return ::VariantCopy(value, &it->second);
        return ::VariantChangeType(value, &it->second, 0, wanted);
    }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
        // A new name gets a zeroed VARIANT, which is VT_EMPTY and can be cleared; for a known name
        // the clear frees the old value.
        VARIANT& slot = m_values[name];
        ::VariantClear(&slot);
        // A deep copy, so the caller may clear its own value afterwards.
        return ::VariantCopy(&slot, value);
    }
    std::map<std::wstring, VARIANT> m_values;
};

// Each test runs between CoInitialize and CoUninitialize. Pointers held as locals of a test body
// are released before TearDown.
class Persistence : public ::testing::Test {
protected:
    void SetUp() override { ::CoInitialize(nullptr); }
    void TearDown() override { ::CoUninitialize(); }

    ComPtr<IDispatch> NewControl() {
        ComPtr<IDispatch> control;
        // GoogleTest allows fatal assertions only in functions returning void, so a failure is
        // recorded here and an empty pointer is returned.
        EXPECT_EQ(::CoCreateInstance(CLSID_Zelkor, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.put_void()),
                  S_OK);
        return control;
    }
    static void PutBackColor(const ComPtr<IDispatch>& control, OLE_COLOR color) {
        VARIANT value;
        V_VT(&value) = VT_I4;
        // The cast keeps the bits; a system colour such as 0x80000005 merely becomes a negative
        // long.
        V_I4(&value) = static_cast<LONG>(color);
        // A property put must pass its value as an argument named DISPID_PROPERTYPUT, hence one
        // argument and one named argument in params.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params = {&value, &put, 1, 1};
        ASSERT_EQ(control->Invoke(DISPID_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                                  nullptr),
                  S_OK);
    }
    static OLE_COLOR GetBackColor(const ComPtr<IDispatch>& control) {
        VARIANT result;
        ::VariantInit(&result);
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        EXPECT_EQ(control->Invoke(DISPID_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                  nullptr),
                  S_OK);
        // The union is read as V_UI4 next, which is meaningful only if the type is VT_UI4.
        EXPECT_EQ(V_VT(&result), VT_UI4);
        return V_UI4(&result);
    }
    template <class I>
    static ComPtr<I> As(const ComPtr<IDispatch>& object, const IID& iid) {
        ComPtr<I> result;
        // If the interface is missing, the failure is recorded and the result stays empty.
        EXPECT_EQ(object.query(iid, result), S_OK);
        return result;
    }
};

}  // namespace

TEST_F(Persistence, StreamRoundTripsBackColorUnderVersionOne) {
    ComPtr<IDispatch> first = NewControl();
    ASSERT_TRUE(first);
    auto save = As<IPersistStreamInit>(first, IID_IPersistStreamInit);
    // Starts from a clean state, so the S_FALSE below is the baseline against which the put has to
    // show as a change.
    ASSERT_EQ(save->InitNew(), S_OK);
    EXPECT_EQ(save->IsDirty(), S_FALSE);
    PutBackColor(first, 0x00123456);
    EXPECT_EQ(save->IsDirty(), S_OK);
    ComPtr<IStream> stream;
    // TRUE hands the memory to the stream, which frees it on its last release.
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    // TRUE asks the control to clear its dirty flag, which the next line checks.
    ASSERT_EQ(save->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(save->IsDirty(), S_FALSE);
    CLSID clsid = {};
    save->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Zelkor));
    // save and first refer to the same control, so both are dropped; the colour can then reach the
    // second control only through the stream.
    save.reset();
    first.reset();

    // Save leaves the position at the end of what it wrote, so the stream is rewound before
    // reading.
    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    DWORD version = 0;
    ULONG read = 0;
    stream->Read(&version, sizeof version, &read);
    // The first DWORD holds the version, major in the high word and minor in the low one:
    // 0x00010000 is 1.0.
    EXPECT_EQ(version, 0x00010000u);
    // Reading the version moved the position by 4 bytes, and Load has to start at the version
    // again.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);

    ComPtr<IDispatch> second = NewControl();
    auto load = As<IPersistStreamInit>(second, IID_IPersistStreamInit);
    ASSERT_EQ(load->Load(stream.get()), S_OK);
    EXPECT_EQ(GetBackColor(second), 0x00123456u);
}

TEST_F(Persistence, PropertyBagRoundTripsBackColor) {
    CMemoryBag bag;
    ComPtr<IDispatch> first = NewControl();
    auto save = As<IPersistPropertyBag>(first, IID_IPersistPropertyBag);
    ASSERT_EQ(save->InitNew(), S_OK);
    PutBackColor(first, 0x0000FF00);
    // The second TRUE asks for all properties, including those that still have their default
    // value.
    ASSERT_EQ(save->Save(&bag, TRUE, TRUE), S_OK);
    save.reset();
    first.reset();
    // Checked with count before indexing, because operator[] would add an empty entry for a
    // missing name.
    ASSERT_TRUE(bag.m_values.count(L"_Version"));
    EXPECT_EQ(V_I4(&bag.m_values[L"_Version"]), 0x00010000);
    ASSERT_TRUE(bag.m_values.count(L"BackColor"));

    ComPtr<IDispatch> second = NewControl();
    auto load = As<IPersistPropertyBag>(second, IID_IPersistPropertyBag);
    ASSERT_EQ(load->Load(&bag, nullptr), S_OK);
    EXPECT_EQ(GetBackColor(second), 0x0000FF00u);
}

TEST_F(Persistence, StorageRoundTripsBackColor) {
    ComPtr<ILockBytes> bytes;
    // A compound file kept in memory: the storage writes to lock bytes that own their global
    // memory, so nothing is left on disk.
    ASSERT_EQ(::CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.put()), S_OK);
    ComPtr<IStorage> storage;
    ASSERT_EQ(::StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.put()),
              S_OK);
    ComPtr<IDispatch> first = NewControl();
    auto save = As<IPersistStorage>(first, IID_IPersistStorage);
    // IPersistStorage needs InitNew or Load before Save, and the storage goes in here because the
    // control may prepare its streams at this point.
    ASSERT_EQ(save->InitNew(storage.get()), S_OK);
    PutBackColor(first, 0x00ABCDEF);
    // TRUE says that this is the storage the control was initialised with.
    ASSERT_EQ(save->Save(storage.get(), TRUE), S_OK);
    // Save leaves the object unable to write to its storage until SaveCompleted; null means it
    // keeps the storage it has.
    save->SaveCompleted(nullptr);
    // Streams inside a storage open only for exclusive use, so the first control is dropped before
    // the second one reads them.
    save.reset();
    first.reset();
    storage->Commit(STGC_DEFAULT);

    ComPtr<IDispatch> second = NewControl();
    auto load = As<IPersistStorage>(second, IID_IPersistStorage);
    ASSERT_EQ(load->Load(storage.get()), S_OK);
    EXPECT_EQ(GetBackColor(second), 0x00ABCDEFu);
}

TEST_F(Persistence, ShortOrForeignStreamIsRefused) {
    ComPtr<IStream> stream;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    // Sixteen bytes when written whole. The first DWORD carries major version 2, where the control
    // saves 1.
    const DWORD foreign[4] = {0x00020000, 1, 1, 0};
    // Six bytes are the version and half of the next DWORD, so the stream ends in the middle of a
    // field.
    stream->Write(foreign, 6, nullptr);  // short
    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ComPtr<IDispatch> control = NewControl();
    auto load = As<IPersistStreamInit>(control, IID_IPersistStreamInit);
    EXPECT_NE(load->Load(stream.get()), S_OK);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // Overwrites from the start with all 16 bytes, so the stream no longer ends inside the second
    // field.
    stream->Write(foreign, sizeof foreign, nullptr);  // another major version
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_NE(load->Load(stream.get()), S_OK);
}

TEST_F(Persistence, ControlReportsItsClassMiscStatusAndPages) {
    ComPtr<IDispatch> control = NewControl();
    auto object = As<IOleObject>(control, IID_IOleObject);
    DWORD misc = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
    // Compared as a whole, so any OLEMISC flag gained or lost fails the test.
    EXPECT_EQ(misc, 0x00020191u);
    LPOLESTR type = nullptr;
    // The string is allocated for the caller, who frees it with CoTaskMemFree, as with the page
    // list below.
    ASSERT_EQ(object->GetUserType(USERCLASSTYPE_FULL, &type), S_OK);
    EXPECT_STREQ(type, L"Zelkor Control");
    ::CoTaskMemFree(type);
    object.reset();

    auto pages = As<ISpecifyPropertyPages>(control, IID_ISpecifyPropertyPages);
    CAUUID list = {};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    // Fatal, because the checks below index the first two elements.
    ASSERT_EQ(list.cElems, 2u);
    const CLSID page = {0x708dc5d6, 0xd789, 0x4520, {0xa9, 0x8b, 0x08, 0xa3, 0x3f, 0x61, 0xb6, 0x42}};
    EXPECT_TRUE(IsEqualCLSID(list.pElems[0], page));
    // The order is checked too: the control's own page first, then the stock colour page.
    EXPECT_TRUE(IsEqualCLSID(list.pElems[1], CLSID_CColorPropPage));
    ::CoTaskMemFree(list.pElems);
    pages.reset();

    auto info = As<IProvideClassInfo2>(control, IID_IProvideClassInfo2);
    GUID events = {};
    // Hosts use this answer to find the event interface to connect to, so it must be the one the
    // type library declares.
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    EXPECT_TRUE(IsEqualIID(events, DIID__DZelkorEvents));
    ComPtr<ITypeInfo> coclass;
    EXPECT_EQ(info->GetClassInfo(coclass.put()), S_OK);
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
    // Fixed counts again: the sink is a local of the test, which has to disconnect it before it
    // goes out of scope.
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnChanged(DISPID dispid) override {
        changed.push_back(dispid);
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID dispid) override {
        asked.push_back(dispid);
        // S_OK permits the change and S_FALSE forbids it.
        return refuse ? S_FALSE : S_OK;
    }
    // Kept apart so that a refused edit shows up in asked but not in changed.
    std::vector<DISPID> asked, changed;
    bool refuse = false;
};

}  // namespace

TEST_F(Persistence, BindableBackColorAsksAndTellsPropertyNotifySinks) {
    ComPtr<IDispatch> control = NewControl();
    auto points = As<IConnectionPointContainer>(control, IID_IConnectionPointContainer);
    {
        ComPtr<IEnumConnectionPoints> all;
        ASSERT_EQ(points->EnumConnectionPoints(all.put()), S_OK);
        ComPtr<IConnectionPoint> listed[4];
        IConnectionPoint* fetchedPoints[4] = {};
        ULONG fetched = 0;
        // Asks for more than the two expected, so an extra connection point would show in fetched.
        all->Next(4, fetchedPoints, &fetched);
        // Each pointer handed out by Next carries a reference; listed takes them over and releases
        // them at the end of the block.
        for (ULONG i = 0; i < fetched && i < 4; ++i) listed[i].attach(fetchedPoints[i]);
        EXPECT_EQ(fetched, 2u);
    }

    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, point.put()), S_OK);
    CNotifySink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

    // An accepted put asks once and then tells once, both with the property's DISPID.
    PutBackColor(control, 0x00111111);
    EXPECT_EQ(sink.asked, std::vector<DISPID>{DISPID_BACKCOLOR});
    EXPECT_EQ(sink.changed, std::vector<DISPID>{DISPID_BACKCOLOR});

    sink.refuse = true;
    VARIANT value;
    V_VT(&value) = VT_I4;
    V_I4(&value) = 0x00222222;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &put, 1, 1};
    // Invoked directly because PutBackColor asserts S_OK, while this put has to fail.
    EXPECT_EQ(control->Invoke(DISPID_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
              CTL_E_SETNOTPERMITTED);
    // The refused put must leave the first colour in place and send no second notification, so
    // changed still holds one entry.
    EXPECT_EQ(GetBackColor(control), 0x00111111u);
    EXPECT_EQ(sink.changed.size(), 1u);

    // sink is destroyed before control at the end of the test, so the connection has to end here.
    // The same cookie is then no longer known, and a second Unadvise is refused.
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}
