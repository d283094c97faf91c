/*
 * Holds the sinks that clients advise and calls them back, either through IDispatch for events or
 * through IPropertyNotifySink for property changes. Advise stores the pointer obtained for the
 * wanted interface under a cookie, and Unadvise finds it again by that cookie. The firing methods
 * walk a copy of the list made by Snapshot, so m_sinks may change during a call. The list is also
 * handed out through a reference-counted enumerator over its own copy of the items, which serves
 * lists of connection points as well. The object's lifetime is its owner's, because references are
 * counted there.
 */
#include "framework/OleConnectionPoint.h"

#include "framework/Guard.h"

#include <new>

namespace {

// A standard enumerator over a snapshot of items. Policy gives the interface's IID, how
// an item is copied out (taking a reference) and how a held item is released.
template <class IEnum, class Item, class Policy>
class CEnumSnapshot final : public IEnum {
public:
    // Takes over the vector but not any references: the caller passes borrowed pointers and each
    // item gets its own AddRef here, matched by the Release in the destructor.
    explicit CEnumSnapshot(std::vector<Item> items) : m_items(std::move(items)) {
        for (Item& item : m_items) Policy::AddRef(item);
    }
    ~CEnumSnapshot() {
        for (Item& item : m_items) Policy::Release(item);
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        static const ComInterfaceEntry table[] = {
            ComEntry<CEnumSnapshot, IEnum>(Policy::iid()),
        };
        return ComQueryFromTable(this, table, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_ref.Increment(); }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = m_ref.Decrement();
        if (left == 0) delete this;
        return left;
    }
    // Copies up to count items from the current position, and the caller must release each one.
    // With 5 items and m_pos at 3, Next(4) hands out 2, sets *fetched to 2 and returns S_FALSE.
    // fetched may be null just for a count of 0 or 1, where the return value alone tells the
    // outcome.
    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_pos < m_items.size()) {
            out[n] = m_items[m_pos++];
            Policy::AddRef(out[n]);
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // Comparing with what is left, not adding first, keeps m_pos within the size. With 5 items
        // and m_pos at 3, Skip(4) stops at 5 with S_FALSE, while Skip(2) also ends at 5 but
        // returns S_OK.
        const size_t left = m_items.size() - m_pos;
        if (count > left) {
            m_pos = m_items.size();
            return S_FALSE;
        }
        m_pos += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnum** out) override {
        return GuardCom([&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = nullptr;
            auto* copy = new (std::nothrow) CEnumSnapshot(m_items);  // the copy of the items may throw
            if (!copy) return E_OUTOFMEMORY;
            // The clone goes on from the same position, independent of this enumerator from then
            // on.
            copy->m_pos = m_pos;
            *out = copy;
            return S_OK;
        });
    }

private:
    CComRefCount m_ref;
    std::vector<Item> m_items;
    size_t m_pos = 0;
};

struct PointPolicy {
    static const IID& iid() { return IID_IEnumConnectionPoints; }
    static void AddRef(IConnectionPoint* p) { p->AddRef(); }
    static void Release(IConnectionPoint* p) { p->Release(); }
};
struct ConnectionPolicy {
    static const IID& iid() { return IID_IEnumConnections; }
    // CONNECTDATA is a plain struct, so copying it takes no reference on pUnk; this does.
    static void AddRef(CONNECTDATA& c) { c.pUnk->AddRef(); }
    static void Release(CONNECTDATA& c) { c.pUnk->Release(); }
};

}  // namespace

HRESULT CreateConnectionPointEnum(std::vector<IConnectionPoint*> points, IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    using Enum = CEnumSnapshot<IEnumConnectionPoints, IConnectionPoint*, PointPolicy>;
    // If the allocation fails there is nothing to release, since references are first taken in the
    // enumerator's constructor.
    auto* e = new (std::nothrow) Enum(std::move(points));
    if (!e) return E_OUTOFMEMORY;
    *out = e;
    return S_OK;
}

COleConnectionPoint::~COleConnectionPoint() { DisconnectAll(); }

// Swapping first empties m_sinks before any sink is released. A sink whose release calls back into
// Unadvise then finds an empty list, not one that is half destroyed.
void COleConnectionPoint::DisconnectAll() {
    std::vector<Sink> sinks;
    sinks.swap(m_sinks);
}

// A handler may unadvise (or advise) while we call it: calls go to a copy of the sinks.
std::vector<ComPtr<IUnknown>> COleConnectionPoint::Snapshot() const {
    // Each ComPtr in the copy holds a reference, so a sink unadvised during the round stays alive
    // until the round ends. It may still get that one call.
    std::vector<ComPtr<IUnknown>> targets;
    targets.reserve(m_sinks.size());
    for (const Sink& sink : m_sinks) targets.push_back(sink.sink);
    return targets;
}

void COleConnectionPoint::Fire(DISPID dispid, const VARIANT* args, UINT count) {
    if (!m_bDispatchSinks) return;
    // Invoke wants the arguments last to first.
    std::vector<VARIANT> reversed(count);
    // For args a, b, c this gives c, b, a: reversed[0] = args[2]. The VARIANTs are copied bit by
    // bit and not cleared, so strings and objects in them still belong to the caller.
    for (UINT i = 0; i < count; ++i) reversed[i] = args[count - 1 - i];
    DISPPARAMS params = {count ? reversed.data() : nullptr, nullptr, count, 0};
    for (const ComPtr<IUnknown>& target : Snapshot()) {
        // The cast holds because Advise stored the pointer that QueryInterface returned for the
        // event interface or IDispatch. Results are ignored, so one failing sink does not stop the
        // others.
        static_cast<IDispatch*>(target.get())
            ->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
}

bool COleConnectionPoint::RequestEdit(DISPID dispid) {
    if (m_bDispatchSinks) return true;
    for (const ComPtr<IUnknown>& target : Snapshot()) {
        // Just S_FALSE counts as a refusal, and it ends the round at once; an error code from a
        // sink lets the change go ahead.
        if (static_cast<IPropertyNotifySink*>(target.get())->OnRequestEdit(dispid) == S_FALSE) return false;
    }
    return true;
}

void COleConnectionPoint::Changed(DISPID dispid) {
    if (m_bDispatchSinks) return;
    for (const ComPtr<IUnknown>& target : Snapshot())
        static_cast<IPropertyNotifySink*>(target.get())->OnChanged(dispid);
}

STDMETHODIMP COleConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    static const ComInterfaceEntry table[] = {
        ComEntry<COleConnectionPoint, IConnectionPoint>(IID_IConnectionPoint),
    };
    return ComQueryFromTable(this, table, riid, ppv);
}

STDMETHODIMP COleConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = m_eventIid;
    return S_OK;
}

STDMETHODIMP COleConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = m_owner;
    m_owner->AddRef();
    return S_OK;
}

STDMETHODIMP COleConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    return GuardCom([&]() -> HRESULT {
        // *cookie is cleared before anything can fail, so a failed call leaves 0 there. Real
        // cookies start at 1.
        if (!cookie) return E_POINTER;
        *cookie = 0;
        if (!sink) return E_POINTER;
        // The pointer kept is the one QueryInterface gave for the sink's interface.
        ComPtr<IUnknown> target;
        if (FAILED(sink->QueryInterface(m_eventIid, target.put_void())) &&
            (!m_bDispatchSinks || FAILED(sink->QueryInterface(IID_IDispatch, target.put_void()))))
            return CONNECT_E_CANNOTCONNECT;
        // The counter moves on after the push_back, so a throw here uses up no cookie.
        m_sinks.push_back(Sink{m_nextCookie, std::move(target)});
        *cookie = m_nextCookie++;
        return S_OK;
    });
}

STDMETHODIMP COleConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->cookie == cookie) {
            ComPtr<IUnknown> keep = std::move(it->sink);  // released after the erase
            // Releasing the sink can run foreign code that changes m_sinks, so the entry must be
            // gone by then. The erase also invalidates the iterator, hence the immediate return.
            m_sinks.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP COleConnectionPoint::EnumConnections(IEnumConnections** connections) {
    return GuardCom([&]() -> HRESULT {
        if (!connections) return E_POINTER;
        *connections = nullptr;
        std::vector<CONNECTDATA> items;
        // These pointers are borrowed from m_sinks; the enumerator takes its own references when
        // it is built.
        for (const Sink& sink : m_sinks) items.push_back(CONNECTDATA{sink.sink.get(), sink.cookie});
        using Enum = CEnumSnapshot<IEnumConnections, CONNECTDATA, ConnectionPolicy>;
        auto* e = new (std::nothrow) Enum(std::move(items));
        if (!e) return E_OUTOFMEMORY;
        *connections = e;
        return S_OK;
    });
}
