#include "present/CodePane.h"

#include <algorithm>
#include <memory>

// A save's hold on the pane's document: the text as the operator asked for it, kept whole
// while a new answer or a clear goes into a fresh document.

namespace kv {

std::shared_ptr<const CodePane::HeldText> CodePane::holdText() const
{
    std::shared_ptr<HeldText> held(new HeldText);
    held->m_pane = this;
    held->m_document = reinterpret_cast<void*>(SendScintilla(SCI_GETDOCPOINTER));
    held->m_length = length();
    held->m_empty = m_empty;
    SendScintilla(SCI_ADDREFDOCUMENT, 0UL, held->m_document);
    ++m_held[held->m_document];
    return held;
}

bool CodePane::documentHeld() const
{
    return !m_held.isEmpty() && m_held.contains(reinterpret_cast<void*>(SendScintilla(SCI_GETDOCPOINTER)));
}

void CodePane::releaseHeld(void* document) const
{
    const auto it = m_held.find(document);
    if (it != m_held.end() && --it.value() == 0)
        m_held.erase(it);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
}

CodePane::HeldText::~HeldText()
{
    // Without its pane the document stays (Scintilla lets go of a document through a view);
    // the pane outlives every save made of it.
    if (m_pane)
        m_pane->releaseHeld(m_document);
}

bool CodePane::HeldText::readUtf8Blocks(const std::function<bool(const char*, std::size_t)>& take,
    std::size_t blockBytes) const
{
    if (m_empty)
        return true;
    if (!m_pane)
        return false;
    // The pane itself when it still shows the document, otherwise a view of its own on it.
    std::unique_ptr<QsciScintillaBase> other;
    const QsciScintillaBase* view = m_pane;
    if (reinterpret_cast<void*>(m_pane->SendScintilla(SCI_GETDOCPOINTER)) != m_document) {
        other = std::make_unique<QsciScintillaBase>();
        other->SendScintilla(SCI_SETDOCPOINTER, 0UL, m_document);
        view = other.get();
    }
    const long block = long(std::max<std::size_t>(1, std::min<std::size_t>(blockBytes, 1UL << 30)));
    for (long pos = 0; pos < m_length; pos += block) {
        const long n = std::min(block, m_length - pos);
        const char* text = reinterpret_cast<const char*>(
            view->SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos), n));
        if (!text || !take(text, std::size_t(n)))
            return false;
    }
    return true;
}

} // namespace kv
