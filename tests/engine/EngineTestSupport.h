// Test doubles for the engine: a panel window on its own thread that records the worker's
// notifications, a scripted upload server on CTcpSocket.
#pragma once

#include "engine/ReplaceQuery.h"
#include "engine/TcpSocket.h"
#include "engine/UploadNotify.h"
#include "PatternBytes.h"
#include "TempFolder.h"
#include "protocol/UploadProtocol.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

struct Note {
    WPARAM code;
    LPARAM value;
    bool operator==(const Note& other) const { return code == other.code && value == other.value; }
};

// The panel side of WM_UPLOAD_NOTIFY, with the product's threading: the window and its
// message loop live on their own thread, the client SendMessages to it from another.
class TestPanel {
public:
    TestPanel();
    ~TestPanel();
    HWND hwnd() const { return m_hwnd; }

    // What the panel answers to UPN_GETSERVERPATH: these bytes, copied without a NUL when
    // they fill the whole buffer.
    void SetServerPath(const std::string& path);
    void SetAnswer(int answer);
    // Runs on the panel's thread for every notification, before it is answered.
    void SetHook(std::function<void(WPARAM, LPARAM)> hook);

    std::vector<Note> Notes() const;
    std::vector<WPARAM> Codes() const;
    std::vector<ReplaceQuery> Queries() const;
    void Clear();

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnNotify(WPARAM code, LPARAM value);
    void Loop();

    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    HWND m_hwnd = nullptr;
    std::string m_serverPath = "incoming";
    int m_answer = REPLACE_YES;
    std::function<void(WPARAM, LPARAM)> m_hook;
    std::vector<Note> m_notes;
    std::vector<ReplaceQuery> m_queries;
    std::thread m_thread;
};

// A reply header as the protocol makes it (whole, or its first `length` bytes).
std::string MakeReply(std::int32_t code, std::int32_t status, std::int32_t modified = 0, std::int32_t size = 0,
                      int length = zelkor::UPLOAD_HEADER_SIZE);

// One client connection: every packet read whole (header, then a data block's payload) and
// answered with what the responder returns; an empty answer sends nothing.
class FakeServer {
public:
    using Responder = std::function<std::string(const std::string& packet)>;
    // Serves that many connections, one after the other.
    explicit FakeServer(Responder responder, int connections = 1);
    ~FakeServer();
    int Port() const { return m_port; }
    // Waits until the client has closed the last connection, then gives every packet it
    // sent, over all connections, in order.
    std::vector<std::string> Packets();
    // How many packets had come over the connections before the one of that number (from 0).
    std::size_t PacketsBefore(int connection) const { return m_starts.at(static_cast<std::size_t>(connection)); }

    // Announce 2/0, end 5/0, cancel 7/0.
    static std::string Accepting(const std::string& packet);

private:
    void Serve();

    CTcpSocket m_listener;
    int m_port = 0;
    Responder m_responder;
    int m_connections;
    std::vector<std::string> m_packets;
    std::vector<std::size_t> m_starts;
    std::thread m_thread;
};

std::int32_t I32At(const std::string& bytes, int offset);
std::int32_t CommandOf(const std::string& packet);


}  // namespace enginetest
