// Receives the control's events through its connection point and prints them with the
// member names of the event interface's type information.
#pragma once

#include "framework/Com.h"

#include <functional>
#include <string>
#include <vector>

class CEventSink final : public IDispatch {
public:
    using EventHandler = std::function<void(const std::string& name)>;

    // onEvent is called with each event's name after it is printed, inside the event.
    CEventSink(const IID& eventIid, ITypeInfo* eventInfo, EventHandler onEvent);
    CEventSink(const CEventSink&) = delete;
    CEventSink& operator=(const CEventSink&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Increment(); }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override;

    // How often an event of this name has arrived.
    int Count(const std::string& name) const;

private:
    ~CEventSink() = default;

    CComRefCount m_ref;
    const IID m_iid;
    // IDispatch, and the event interface it stands for.
    const ComInterfaceEntry m_interfaces[2];
    ComPtr<ITypeInfo> m_info;
    EventHandler m_onEvent;
    std::vector<std::string> m_seen;
};
