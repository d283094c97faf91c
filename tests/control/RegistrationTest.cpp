// The registration that Wine's regsvr32 made (the test set-up runs it), its removal and
// restoration through the module's own entry points, and a module whose type library
// cannot be registered.
#include <gtest/gtest.h>

#include <windows.h>
#include <olectl.h>

#include <map>
#include <string>

#include "HostRun.h"
#include "TempFolder.h"
#include "framework/Handles.h"

namespace {

// Checks the registry entries of the control and its property page: as the set-up left them,
// across an unregister and register cycle, and after a registration that has to fail. The reading
// helpers turn registry values into text, and Snapshot gathers those texts in a map, so two states
// of the registry compare with a single ==. CModule loads a module and calls its exports by name.
// The tests share one registry, so the two that change it register the real module again as one of
// their last steps.
const char kClsid[] = "{1B0D49D2-48AA-4632-B00C-8615F9BBA0C5}";
const char kPageClsid[] = "{708DC5D6-D789-4520-A98B-08A33F61B642}";
const char kLibid[] = "{BA3EC65C-DF80-4C75-87A5-963761E0C167}";

bool KeyExists(const std::string& path) {
    CRegKeyHandle key;
    return ::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The text of a value, or "<missing>".
std::string ReadValue(const std::string& path, const char* name = nullptr) {
    char data[1024] = {};
    // One byte less than the buffer is offered. The buffer starts zeroed, so a value stored
    // without its terminator still ends in a zero.
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    CRegKeyHandle key;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return "<missing>";
    // A null name reads the key's default value. A text too long for the buffer fails with
    // ERROR_MORE_DATA and so reads as "<missing>".
    const LONG status = ::RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    if (status != ERROR_SUCCESS || type != REG_SZ) return "<missing>";
    return data;
}

std::string Lower(std::string text) {
    // tolower is undefined for negative values, so a char above 127 has to become unsigned first.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every value the registration writes, to compare before and after.
std::map<std::string, std::string> Snapshot() {
    const std::string cls = std::string("CLSID\\") + kClsid;
    const std::string page = std::string("CLSID\\") + kPageClsid;
    std::map<std::string, std::string> values;
    // Keys that do not exist go into the map as "<missing>", so a key that appears shows up in a
    // comparison just as one that vanishes does.
    for (const std::string& key :
         {cls, cls + "\\ProgID", cls + "\\InprocServer32", cls + "\\MiscStatus", cls + "\\MiscStatus\\1",
          cls + "\\ToolboxBitmap32", cls + "\\TypeLib", cls + "\\Version", page, page + "\\InprocServer32",
          std::string("ZELKOR.ZelkorCtrl.1"), std::string("ZELKOR.ZelkorCtrl.1\\CLSID"),
          std::string("TypeLib\\") + kLibid + "\\1.0", std::string("TypeLib\\") + kLibid + "\\1.0\\409\\win32"})
        values[key] = ReadValue(key);
    values["threading"] = ReadValue(cls + "\\InprocServer32", "ThreadingModel");
    // Recorded by existence, because ReadValue would answer "<missing>" both for an absent key and
    // for one with no default text.
    values["control"] = KeyExists(cls + "\\Control") ? "yes" : "no";
    return values;
}

using EntryPoint = HRESULT(__stdcall*)();

class CModule {
public:
    explicit CModule(const std::string& path) : m_module(::LoadLibraryA(path.c_str())) {}
    HRESULT Call(const char* name) const {
        // The step through void* converts between unrelated function pointer types without a
        // compiler warning about the mismatch.
        auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(::GetProcAddress(m_module.get(), name)));
        // An export that is not found gives E_NOTIMPL, so a test expecting S_OK fails with a
        // result instead of calling through a null pointer.
        return entry ? entry() : E_NOTIMPL;
    }
    bool Loaded() const { return m_module.valid(); }

private:
    CModuleHandle m_module;
};

}  // namespace

TEST(Registration, RegsvrWroteTheControlAndPageClasses) {
    const std::string ocx = EnvPath("ZELKOR_OCX");
    const std::string cls = std::string("CLSID\\") + kClsid;
    EXPECT_EQ(ReadValue("ZELKOR.ZelkorCtrl.1"), "Zelkor Control");
    EXPECT_EQ(ReadValue("ZELKOR.ZelkorCtrl.1\\CLSID"), kClsid);
    EXPECT_EQ(ReadValue(cls), "Zelkor Control");
    EXPECT_EQ(ReadValue(cls + "\\ProgID"), "ZELKOR.ZelkorCtrl.1");
    // Windows paths ignore case, and the registered spelling may differ from the environment's, so
    // both sides are lowered.
    EXPECT_EQ(Lower(ReadValue(cls + "\\InprocServer32")), Lower(ocx));
    EXPECT_EQ(ReadValue(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_TRUE(KeyExists(cls + "\\Control"));
    EXPECT_FALSE(KeyExists(cls + "\\Insertable"));
    EXPECT_FALSE(KeyExists("ZELKOR.ZelkorCtrl.1\\Insertable"));
    EXPECT_EQ(ReadValue(cls + "\\MiscStatus"), "0");
    // The registry holds the number as decimal text: 0x00020191 is 131072 + 401, so the value read
    // must be "131473".
    EXPECT_EQ(ReadValue(cls + "\\MiscStatus\\1"), std::to_string(0x00020191));
    EXPECT_EQ(Lower(ReadValue(cls + "\\ToolboxBitmap32")), Lower(ocx + ", 1"));
    EXPECT_EQ(ReadValue(cls + "\\TypeLib"), kLibid);
    EXPECT_EQ(ReadValue(cls + "\\Version"), "1.0");

    const std::string page = std::string("CLSID\\") + kPageClsid;
    EXPECT_EQ(ReadValue(page), "Zelkor Property Page");
    EXPECT_EQ(Lower(ReadValue(page + "\\InprocServer32")), Lower(ocx));
    EXPECT_EQ(ReadValue("ZELKOR.ZelkorPropPage.1\\CLSID"), kPageClsid);

    EXPECT_EQ(ReadValue(std::string("TypeLib\\") + kLibid + "\\1.0"), "Zelkor ActiveX Control module");
    EXPECT_EQ(Lower(ReadValue(std::string("TypeLib\\") + kLibid + "\\1.0\\409\\win32")), Lower(ocx));

    CLSID fromProgId = {};
    // Here COM resolves the ProgID itself. StringFromGUID2 then writes braces and upper-case
    // digits, which is how kClsid is spelled, so the texts can be compared exactly.
    ASSERT_EQ(::CLSIDFromProgID(L"ZELKOR.ZelkorCtrl.1", &fromProgId), S_OK);
    wchar_t text[64];
    ::StringFromGUID2(fromProgId, text, 64);
    // The length -1 converts the terminator too, so narrow is a complete C string.
    char narrow[64];
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    EXPECT_STREQ(narrow, kClsid);
}

TEST(Registration, UnregisterRemovesEverythingAndRegisterRestoresIt) {
    const auto before = Snapshot();
    CModule module(EnvPath("ZELKOR_OCX"));
    ASSERT_TRUE(module.Loaded());

    ASSERT_EQ(module.Call("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(std::string("CLSID\\") + kClsid));
    EXPECT_FALSE(KeyExists(std::string("CLSID\\") + kPageClsid));
    EXPECT_FALSE(KeyExists("ZELKOR.ZelkorCtrl.1"));
    EXPECT_FALSE(KeyExists("ZELKOR.ZelkorPropPage.1"));
    EXPECT_FALSE(KeyExists(std::string("TypeLib\\") + kLibid + "\\1.0"));
    CLSID unused;
    EXPECT_NE(::CLSIDFromProgID(L"ZELKOR.ZelkorCtrl.1", &unused), S_OK);

    // A failure here would leave the control unregistered for every later test that creates it by
    // ProgID.
    ASSERT_EQ(module.Call("DllRegisterServer"), S_OK);
    EXPECT_EQ(Snapshot(), before);
}

TEST(Registration, ModuleWithoutRegistrableTypeLibraryFailsBeforeTheClasses) {
    // A copy of the module whose TYPELIB resource holds bytes that are no type library.
    CTempFolder folder;
    const std::string copy = folder.Path() + "\\BADTLB.OCX";
    ASSERT_TRUE(::CopyFileA(EnvPath("ZELKOR_OCX").c_str(), copy.c_str(), FALSE));
    // FALSE keeps the resources already in the file, so only the type library of the copy changes.
    HANDLE update = ::BeginUpdateResourceA(copy.c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    char garbage[64] = "this is not a type library";
    // A resource is identified by type, name and language together. With another language this
    // would add a second TYPELIB and leave the good one in place.
    ASSERT_TRUE(::UpdateResourceA(update, "TYPELIB", MAKEINTRESOURCEA(1),
                                  MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), garbage, sizeof garbage));
    // The file is written only here, so this has to come before the copy is loaded.
    ASSERT_TRUE(::EndUpdateResourceA(update, FALSE));

    const auto before = Snapshot();
    // Declared outside the block to outlive the module. It starts as S_OK, which the final check
    // rejects.
    HRESULT hr = S_OK;
    {
        CModule module(copy);
        ASSERT_TRUE(module.Loaded());
        hr = module.Call("DllRegisterServer");
    }
    // Taken before the real module registers again, since that would overwrite whatever the copy
    // had written and hide it.
    const auto after = Snapshot();
    // Whatever happened, the real module is registered again for the tests that follow.
    CModule real(EnvPath("ZELKOR_OCX"));
    ASSERT_EQ(real.Call("DllRegisterServer"), S_OK);

    EXPECT_EQ(static_cast<unsigned long>(hr), static_cast<unsigned long>(SELFREG_E_TYPELIB));
    // No class was written for the copy: the registration still names the real module.
    EXPECT_EQ(after, before);
}
