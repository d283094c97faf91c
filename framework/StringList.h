// CStringList: a doubly linked list of CString with position-based walking. A POSITION
// names one entry; null means "none" (before the first or after the last).
#pragma once

#include "framework/String.h"

struct ZkPositionTag;
using POSITION = ZkPositionTag*;

class CStringList {
public:
    // The block size is accepted for compatibility; entries are allocated one at a time.
    explicit CStringList(int blockSize = 10) noexcept { (void)blockSize; }
    ~CStringList() { RemoveAll(); }
    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;

    int GetCount() const noexcept { return m_nCount; }
    bool IsEmpty() const noexcept { return m_nCount == 0; }

    POSITION AddHead(const CString& value) { return Link(new Node{value, nullptr, m_pHead}); }
    POSITION AddTail(const CString& value) { return Link(new Node{value, m_pTail, nullptr}); }
    POSITION InsertBefore(POSITION pos, const CString& value) {
        if (!pos) return AddHead(value);
        Node* next = ToNode(pos);
        return Link(new Node{value, next->prev, next});
    }
    POSITION InsertAfter(POSITION pos, const CString& value) {
        if (!pos) return AddTail(value);
        Node* prev = ToNode(pos);
        return Link(new Node{value, prev, prev->next});
    }

    CString& GetHead() { return m_pHead->value; }
    const CString& GetHead() const { return m_pHead->value; }
    CString& GetTail() { return m_pTail->value; }
    const CString& GetTail() const { return m_pTail->value; }
    CString RemoveHead() {
        CString value = m_pHead->value;
        RemoveAt(ToPos(m_pHead));
        return value;
    }
    CString RemoveTail() {
        CString value = m_pTail->value;
        RemoveAt(ToPos(m_pTail));
        return value;
    }
    void RemoveAll() noexcept {
        for (Node* node = m_pHead; node;) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        m_pHead = m_pTail = nullptr;
        m_nCount = 0;
    }
    void RemoveAt(POSITION pos) noexcept {
        Node* node = ToNode(pos);
        (node->prev ? node->prev->next : m_pHead) = node->next;
        (node->next ? node->next->prev : m_pTail) = node->prev;
        delete node;
        --m_nCount;
    }

    POSITION GetHeadPosition() const noexcept { return ToPos(m_pHead); }
    POSITION GetTailPosition() const noexcept { return ToPos(m_pTail); }
    // The entry at pos; pos moves to the next (previous) entry, null after the last.
    CString& GetNext(POSITION& pos) {
        Node* node = ToNode(pos);
        pos = ToPos(node->next);
        return node->value;
    }
    const CString& GetNext(POSITION& pos) const {
        Node* node = ToNode(pos);
        pos = ToPos(node->next);
        return node->value;
    }
    CString& GetPrev(POSITION& pos) {
        Node* node = ToNode(pos);
        pos = ToPos(node->prev);
        return node->value;
    }
    CString& GetAt(POSITION pos) { return ToNode(pos)->value; }
    const CString& GetAt(POSITION pos) const { return ToNode(pos)->value; }
    void SetAt(POSITION pos, const CString& value) { ToNode(pos)->value = value; }

    // First entry equal to value (byte-wise) after startAfter (null: from the head).
    POSITION Find(const char* value, POSITION startAfter = nullptr) const {
        for (Node* node = startAfter ? ToNode(startAfter)->next : m_pHead; node; node = node->next)
            if (node->value == (value ? value : "")) return ToPos(node);
        return nullptr;
    }
    // Position of the entry with the zero-based index, null when out of range.
    POSITION FindIndex(int index) const noexcept {
        if (index < 0) return nullptr;
        Node* node = m_pHead;
        while (node && index-- > 0) node = node->next;
        return ToPos(node);
    }

private:
    struct Node {
        CString value;
        Node* prev;
        Node* next;
    };
    static Node* ToNode(POSITION pos) noexcept { return reinterpret_cast<Node*>(pos); }
    static POSITION ToPos(Node* node) noexcept { return reinterpret_cast<POSITION>(node); }
    POSITION Link(Node* node) noexcept {
        (node->prev ? node->prev->next : m_pHead) = node;
        (node->next ? node->next->prev : m_pTail) = node;
        ++m_nCount;
        return ToPos(node);
    }

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    int m_nCount = 0;
};
