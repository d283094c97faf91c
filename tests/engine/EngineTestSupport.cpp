/*
 * Gives engine tests two live counterparts inside the test process: a panel window and a loopback
 * upload server, each on its own thread. A notification sent to the window is recorded, passed to
 * the hook and then answered from values the test has set, with one mutex guarding that shared
 * state. The server reads each packet whole, stores it and sends back what the responder returns.
 * Its packet list has no lock, so a test reads it through Packets(), which joins the server thread
 * first, and calls PacketsBefore() after that.
 */
#include "EngineTestSupport.h"

#include "protocol/UploadFraming.h"
#include "protocol/UploadReplies.h"

#include <cstddef>
#include <cstring>

namespace enginetest {

namespace {
constexpr char kPanelClass[] = "ZelkorEngineTestPanel";
constexpr UINT kQuit = WM_APP + 1;
}  // namespace

TestPanel::TestPanel() {
    m_thread = std::thread([this] { Loop(); });
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate covers a loop thread that notifies before this wait begins. Once the
    // constructor returns, m_hwnd no longer changes, so hwnd() needs no lock.
    m_ready.wait(lock, [this] { return m_hwnd != nullptr; });
}

// Only the thread that created a window may destroy it, so the destructor posts a request and
// joins, keeping the members alive until the loop has ended.
TestPanel::~TestPanel() {
    ::PostMessageA(m_hwnd, kQuit, 0, 0);
    m_thread.join();
}

void TestPanel::Loop() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = kPanelClass;
    ::RegisterClassA(&wc);  // fails harmlessly when an earlier panel registered it
    HWND hwnd = ::CreateWindowExA(0, kPanelClass, "panel", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, this);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hwnd = hwnd;
    }
    m_ready.notify_all();
    MSG msg;
    // Messages sent from other threads go straight to Proc inside GetMessageA; only posted ones
    // come back here. The comparison with 0 ends the loop on WM_QUIT and on the error result -1.
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kQuit) {
            ::DestroyWindow(hwnd);
            break;
        }
        ::DispatchMessageA(&msg);
    }
}

LRESULT CALLBACK TestPanel::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The panel's pointer arrives as the last argument of CreateWindowExA. Messages that come
    // before this one find no pointer and take the default handling, as does WM_NCCREATE itself,
    // whose default result lets the creation go on.
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* panel = reinterpret_cast<TestPanel*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (panel && msg == WM_UPLOAD_NOTIFY) return panel->OnNotify(wParam, lParam);
    return ::DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT TestPanel::OnNotify(WPARAM code, LPARAM value) {
    std::function<void(WPARAM, LPARAM)> hook;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_notes.push_back({code, value});
        hook = m_hook;
    }
    // The hook runs on a copy and outside the lock, because std::mutex is not recursive and a hook
    // may call SetAnswer() or Notes(). The answer is read afterwards, so a hook can still change
    // the reply to this very notification.
    if (hook) hook(code, value);
    std::lock_guard<std::mutex> lock(m_lock);
    if (code == UPN_GETSERVERPATH) {
        char* buffer = reinterpret_cast<char*>(value);
        const std::size_t full = UPLOAD_SERVER_PATH_BUFFER;
        // The NUL is copied only if it fits: "incoming" gives 8 + 1 = 9 bytes, while a path of
        // exactly the buffer's size, or longer, gives that many bytes and no NUL.
        std::size_t n = m_serverPath.size() < full ? m_serverPath.size() + 1 : full;
        std::memcpy(buffer, m_serverPath.c_str(), n);
        return 0;
    }
    if (code == UPN_ASKREPLACE) {
        m_queries.push_back(*reinterpret_cast<const ReplaceQuery*>(value));
        return m_answer;
    }
    return 0;
}

void TestPanel::SetServerPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_serverPath = path;
}

void TestPanel::SetAnswer(int answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_answer = answer;
}

void TestPanel::SetHook(std::function<void(WPARAM, LPARAM)> hook) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = std::move(hook);
}

std::vector<Note> TestPanel::Notes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notes;
}

std::vector<WPARAM> TestPanel::Codes() const {
    std::vector<WPARAM> codes;
    for (const Note& note : Notes()) codes.push_back(note.code);
    return codes;
}

std::vector<ReplaceQuery> TestPanel::Queries() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queries;
}

// Forgets what was recorded but keeps the server path, the answer and the hook.
void TestPanel::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_notes.clear();
    m_queries.clear();
}

std::string MakeReply(std::int32_t code, std::int32_t status, std::int32_t modified, std::int32_t size,
                      int length) {
    zelkor::UploadHeader header = zelkor::MakeReply(code, status);
    header.tServerModified = modified;
    header.nServerSize = size;
    // The bytes come from the local header, so length must not exceed its size; a smaller one
    // makes a reply that is cut short.
    return std::string(reinterpret_cast<const char*>(&header), static_cast<std::size_t>(length));
}

std::int32_t I32At(const std::string& bytes, int offset) {
    // A packet too short for the field gives 0 instead of a read past its end: offset 8 needs at
    // least 12 bytes.
    if (bytes.size() < static_cast<std::size_t>(offset) + 4) return 0;
    return zelkor::LoadInt32(bytes.data(), static_cast<std::size_t>(offset));
}

std::int32_t CommandOf(const std::string& packet) { return I32At(packet, offsetof(zelkor::UploadHeader, nCommand)); }

std::string FakeServer::Accepting(const std::string& packet) {
    switch (CommandOf(packet)) {
    case zelkor::UPCMD_ANNOUNCE: return enginetest::MakeReply(zelkor::UPCMD_ANNOUNCE_ACK, zelkor::UPSTAT_OK);
    case zelkor::UPCMD_END: return enginetest::MakeReply(zelkor::UPCMD_END_ACK, zelkor::UPSTAT_OK);
    case zelkor::UPCMD_CANCEL: return enginetest::MakeReply(zelkor::UPCMD_CANCEL_ACK, zelkor::UPSTAT_OK);
    default: return {};
    }
}

FakeServer::FakeServer(Responder responder, int connections)
    : m_responder(std::move(responder)), m_connections(connections) {
    // Port 0 lets the system choose a free port, which getsockname then reports. Listening starts
    // before the thread does, so a client can connect as soon as the constructor returns.
    if (m_listener.Create() && m_listener.Bind("127.0.0.1", 0) && m_listener.Listen(1)) {
        sockaddr_in bound{};
        int length = sizeof bound;
        ::getsockname(m_listener.GetSocket(), reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = ::ntohs(bound.sin_port);
    }
    m_thread = std::thread([this] { Serve(); });
}

FakeServer::~FakeServer() {
    m_listener.Close();  // ends an Accept that never got its client
    if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> FakeServer::Packets() {
    // A second call finds the thread already joined and returns the same list.
    if (m_thread.joinable()) m_thread.join();
    return m_packets;
}

namespace {
bool ReadExactly(SOCKET s, char* buffer, int length) {
    for (int got = 0; got < length;) {
        // A stream may deliver fewer bytes than asked for, hence the loop. A closed connection, an
        // error and the receive timeout all end it with false.
        int n = ::recv(s, buffer + got, length - got, 0);
        if (n <= 0) return false;
        got += n;
    }
    return true;
}
}  // namespace

void FakeServer::Serve() {
    for (int connection = 0; connection < m_connections; ++connection) {
        CSocketHandle client(m_listener.Accept());
        if (!client) return;
        // If the first connection brought 3 packets, the second one starts at index 3 and m_starts
        // holds 0, 3.
        m_starts.push_back(m_packets.size());
        DWORD limit = 30000;  // a test that goes wrong ends instead of hanging
        ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
        for (;;) {
            zelkor::UploadHeader header;
            if (!ReadExactly(client.get(), reinterpret_cast<char*>(&header), sizeof header)) break;
            const int payload = zelkor::FramePayloadLength(header);
            if (payload < 0) break;  // not a client packet: the stream has lost its place
            std::string packet(reinterpret_cast<const char*>(&header), sizeof header);
            packet.resize(sizeof header + static_cast<std::size_t>(payload));
            // A packet whose payload breaks off is neither recorded nor answered.
            if (payload > 0 && !ReadExactly(client.get(), &packet[sizeof header], payload)) break;
            m_packets.push_back(packet);
            // The responder runs on the server's thread, so state it shares with the test needs
            // its own protection until Packets() has returned.
            std::string reply = m_responder(packet);
            if (!reply.empty()) ::send(client.get(), reply.data(), static_cast<int>(reply.size()), 0);
        }
    }
}

}  // namespace enginetest
