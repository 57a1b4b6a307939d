#include "present/PaneLoader.h"

#include "service/FaultAhead.h"
#include "service/WaitAside.h"

#include <Qsci/qsciscintilla.h>

#include <new>

// Scintilla's document loader, declared as the bundled Scintilla declares it (at global scope,
// three calls in this order in its table): a new document filled from any thread, then handed
// to a view.
class ILoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;
};

namespace kv {

PaneLoad loadDocumentAside(QsciScintilla& editor, std::size_t bytes,
    const std::function<bool(const std::function<bool(std::string_view)>&)>& make, const Beat& beat, bool plain)
{
    PaneLoad load;
    editor.SendScintilla(QsciScintillaBase::SCI_SETSTATUS, static_cast<unsigned long>(QsciScintillaBase::SC_STATUS_OK));
    ILoader* loader = nullptr;
    int status = QsciScintillaBase::SC_STATUS_OK;
    WaitOptions waiting;
    waiting.beat = beat;
    const WaitOutcome outcome = runAside(
        [&] {
            // Allocating and clearing hundreds of megabytes takes the better part of a second,
            // so the loader is asked for here too. Scintilla makes a loader's document on its
            // own, without touching the view, which the window's thread leaves alone.
            // A little more than the text: a buffer grows (by a sixth, copied) when an insertion
            // would fill it to the last byte.
            const long options = plain ? QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE
                                       : QsciScintillaBase::SC_DOCUMENTOPTION_DEFAULT;
            // Scintilla makes two buffers as large as the text, its text and (unless plain) a
            // style byte per byte of text, and clears both. The text's is then written whole:
            // a helper faults it in from its far end meanwhile, as far as the text goes. The
            // style buffer is written only where lines are coloured, around what the pane
            // shows: clearing it leaves its untouched pages alone, and they cost neither a
            // fault nor memory.
            FaultAhead bufferPages(bytes);
            const FaultAheadScope ahead(&bufferPages);
            const FreshBlocksScope fresh;
            loader = reinterpret_cast<ILoader*>(
                editor.SendScintilla(QsciScintillaBase::SCI_CREATELOADER, uintptr_t(bytes + 4096), options));
            if (!loader)
                return;
            try {
                make([&](std::string_view piece) {
                    status = loader->AddData(piece.data(), std::ptrdiff_t(piece.size()));
                    return status == QsciScintillaBase::SC_STATUS_OK;
                });
            } catch (const std::bad_alloc&) {
                status = QsciScintillaBase::SC_STATUS_BADALLOC;
            } catch (...) {
                // The loader must be released on this side whatever the maker threw: the
                // failure is told by the status, as Scintilla's own are.
                status = QsciScintillaBase::SC_STATUS_FAILURE;
            }
        },
        waiting);
    if (!outcome.ran)
        return load; // no thread to load it on: the text goes in on the window's thread
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if (!loader) {
        // Scintilla reports why it made no document in its status.
        const long why = editor.SendScintilla(QsciScintillaBase::SCI_GETSTATUS);
        editor.SendScintilla(QsciScintillaBase::SCI_SETSTATUS, static_cast<unsigned long>(QsciScintillaBase::SC_STATUS_OK));
        if (why == QsciScintillaBase::SC_STATUS_BADALLOC)
            load.outcome = PaneLoad::Outcome::OutOfMemory;
        return load;
    }
    if (status != QsciScintillaBase::SC_STATUS_OK) {
        loader->Release();
        load.outcome = PaneLoad::Outcome::OutOfMemory;
        return load;
    }
    load.outcome = PaneLoad::Outcome::Loaded;
    load.document = loader->ConvertToDocument();
    return load;
}

} // namespace kv
