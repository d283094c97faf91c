#include "control/SiteLock.h"

#include <servprov.h>
#include <docobj.h>
#include <urlmon.h>

#include "framework/Com.h"

namespace {

// The URL property of a document reached through IDispatch, as a script reads it. False
// when the object has no such property (it is no document).
bool ReadDocumentUrl(IDispatch* document, std::wstring* url) {
    wchar_t name[] = L"URL";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(document->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT value;
    ::VariantInit(&value);
    // Cleared first, so a failed read or a value that is not text leaves it empty. The function
    // still returns true then, because having the property is what marks a document.
    url->clear();
    if (SUCCEEDED(document->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                                   nullptr, nullptr)) &&
        V_VT(&value) == VT_BSTR && V_BSTR(&value))
        url->assign(V_BSTR(&value), ::SysStringLen(V_BSTR(&value)));
    ::VariantClear(&value);
    return true;
}

// Asks the site's services first and its container second. An object without a URL property on the
// first route does not end the search.
bool FindDocument(IOleClientSite* site, std::wstring* url) {
    ComPtr<IServiceProvider> services;
    if (SUCCEEDED(site->QueryInterface(IID_IServiceProvider, services.put_void()))) {
        ComPtr<IDispatch> document;
        if (SUCCEEDED(services->QueryService(SID_SContainerDispatch, IID_IDispatch,
                                             document.put_void())) &&
            document && ReadDocumentUrl(document.get(), url))
            return true;
    }
    ComPtr<IOleContainer> container;
    if (FAILED(site->GetContainer(container.put())) || !container) return false;
    ComPtr<IDispatch> document;
    if (FAILED(container->QueryInterface(IID_IDispatch, document.put_void()))) return false;
    return ReadDocumentUrl(document.get(), url);
}

// Only a URL moniker names a page; a file moniker (a document of a desktop program) does not.
bool FindUrlMoniker(IOleClientSite* site, std::wstring* url) {
    ComPtr<IMoniker> moniker;
    // ONLYIFTHERE asks for a moniker that already exists and does not make the container create
    // one.
    if (FAILED(site->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.put())) || !moniker)
        return false;
    CLSID kind = CLSID_NULL;
    if (FAILED(moniker->GetClassID(&kind)) || !IsEqualCLSID(kind, CLSID_StdURLMoniker)) return false;
    url->clear();
    // The answer is already yes here; a display name that cannot be had only leaves *url empty.
    ComPtr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (SUCCEEDED(::CreateBindCtx(0, context.put())) &&
        SUCCEEDED(moniker->GetDisplayName(context.get(), nullptr, &name)) && name) {
        url->assign(name);
        ::CoTaskMemFree(name);
    }
    return true;
}

bool HostMatches(const std::wstring& host, const SafeSite& site) {
    if (!site.subdomains) return host == site.host;
    // "*.school.edu": a.school.edu and a.b.school.edu, not school.edu or evilschool.edu.
    const std::wstring suffix = L"." + site.host;
    return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What a site is judged by: the scheme, host and port of a URL as the system parses it.
struct UrlOrigin {
    std::wstring scheme;
    std::wstring host;
    DWORD port = 0;
};

bool ParseOrigin(const std::wstring& url, UrlOrigin* origin) {
    if (url.empty()) return false;
    ComPtr<IUri> uri;
    if (FAILED(::CreateUri(url.c_str(), Uri_CREATE_CANONICALIZE, 0, uri.put()))) return false;
    CBstr scheme, host;
    if (uri->GetSchemeName(scheme.put()) != S_OK || uri->GetHost(host.put()) != S_OK ||
        uri->GetPort(&origin->port) != S_OK || !scheme.get() || !host.get())
        return false;
    origin->scheme = LowerAscii(scheme.get());
    origin->host = LowerAscii(host.get());
    return true;
}

bool OriginListed(const UrlOrigin& origin, const std::vector<SafeSite>& sites) {
    for (const SafeSite& site : sites) {
        if (origin.scheme == site.scheme && origin.port == site.port && HostMatches(origin.host, site)) return true;
    }
    return false;
}

}  // namespace

bool FindPage(IOleClientSite* site, std::wstring* url) {
    if (!site) return false;
    return FindDocument(site, url) || FindUrlMoniker(site, url);
}

bool IsAllowedPageUrl(const std::wstring& url) {
    UrlOrigin origin;
    if (!ParseOrigin(url, &origin)) return false;
    return OriginListed(origin, BuiltInSafeSites()) || OriginListed(origin, PolicySafeSites());
}
