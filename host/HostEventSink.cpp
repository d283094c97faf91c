/*
 * Answers the control's event calls: Invoke turns a DISPID into a name through m_info, prints the
 * event with its arguments, records it for Count and then runs the handler. The type information
 * methods offer nothing, since events arrive by DISPID.
 */
#include "host/HostEventSink.h"

#include "host/HostText.h"

#include <utility>

// m_interfaces is built from m_iid, so m_iid has to stay declared first: members are initialised
// in declaration order.
CEventSink::CEventSink(const IID& eventIid, ITypeInfo* eventInfo, EventHandler onEvent)
    : m_iid(eventIid),
      m_interfaces{ComEntry<CEventSink, IDispatch>(IID_IDispatch), ComEntry<CEventSink, IDispatch>(m_iid)},
      m_info(eventInfo),
      m_onEvent(std::move(onEvent)) {}

STDMETHODIMP CEventSink::QueryInterface(REFIID riid, void** ppv) {
    return ComQueryFromTable(this, m_interfaces, riid, ppv);
}

STDMETHODIMP_(ULONG) CEventSink::Release() {
    const ULONG left = m_ref.Decrement();
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CEventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP CEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

STDMETHODIMP CEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                UINT*) {
    std::string name = "dispid" + std::to_string(dispid);
    if (m_info) {
        CBstr found;
        UINT got = 0;
        if (SUCCEEDED(m_info->GetNames(dispid, found.put(), 1, &got)) && got == 1) name = Narrow(found.get());
    }
    std::string line = "event " + name;
    if (params) {
        // Arguments arrive last first, so counting down prints them in declared order.
        for (UINT i = params->cArgs; i > 0; --i) line += " " + DescribeVariant(params->rgvarg[i - 1]);
    }
    // Recorded before the handler runs, so Count called from it includes this event.
    m_seen.push_back(name);
    PrintLine(line);
    if (m_onEvent) m_onEvent(name);
    return S_OK;
}

int CEventSink::Count(const std::string& name) const {
    int n = 0;
    for (const std::string& seen : m_seen) n += seen == name;
    return n;
}
