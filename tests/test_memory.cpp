// The program's policy for large allocations: huge-page aligned and advised where rounding up
// to whole huge pages costs little memory, smaller ones left alone, and the standard contract
// of operator new kept.
#include "VelmorSandbox.h"
#include "present/TreeExpansion.h"
#include "program/LargeAllocations.h"
#include "records/JsonTreeModel.h"
#include "service/FaultAhead.h"
#include "service/JsonDocument.h"

#include <QFile>
#include <QTest>
#include <QTreeView>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <new>
#include <vector>

namespace {

// The VmFlags line of the mapping that holds `address`, or an empty string.
QByteArray vmFlagsAt(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.startsWith("VmFlags")) {
            bool ok1 = false;
            bool ok2 = false;
            const auto begin = line.left(dash).toULongLong(&ok1, 16);
            const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            if (ok1 && ok2) {
                inside = a >= begin && a < end;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            return line.mid(8).trimmed();
    }
    return {};
}

bool advised(const void* address) { return vmFlagsAt(address).split(' ').contains("hg"); }

// Why this process cannot show the policy at work, or null when it can.
const char* policyMissing()
{
    if (!kv::largeAllocationsOnHugePages())
        return "sanitizer builds and Valgrind keep the checker's allocator";
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        return "this kernel has no transparent huge pages to advise";
    return nullptr;
}

#define SKIP_WITHOUT_POLICY() \
    do { \
        if (const char* why = policyMissing()) \
            QSKIP(why); \
    } while (false)

// How many of the pages of [p, p + bytes) are resident.
std::size_t residentPages(const void* p, std::size_t bytes)
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(p) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) / page * page;
    std::vector<unsigned char> pages((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0)
        return 0;
    std::size_t n = 0;
    for (const unsigned char c : pages)
        n += c & 1;
    return n;
}

int handlerCalls = 0;

} // namespace

class TestMemory : public QObject {
    Q_OBJECT

private slots:
    void layoutFollowsTheRule_data()
    {
        constexpr std::size_t H = kv::hugePageBytes;
        constexpr std::size_t MiB = std::size_t(1) << 20;
        QTest::addColumn<std::size_t>("bytes");
        QTest::addColumn<std::size_t>("allocated");
        QTest::addColumn<std::size_t>("advisedBytes");
        QTest::newRow("nothing") << std::size_t(0) << std::size_t(0) << std::size_t(0);
        QTest::newRow("small") << std::size_t(1000) << std::size_t(0) << std::size_t(0);
        QTest::newRow("half a huge page") << H / 2 << std::size_t(0) << std::size_t(0);
        QTest::newRow("1.1 MiB") << MiB * 11 / 10 << std::size_t(0) << std::size_t(0);
        QTest::newRow("1.5 MiB") << MiB * 3 / 2 << std::size_t(0) << std::size_t(0);
        // Rounding up adds at most an eighth: from 8/9 of a huge page up.
        QTest::newRow("a byte too small to round up") << std::size_t(1864135) << std::size_t(0) << std::size_t(0);
        QTest::newRow("smallest rounded up") << std::size_t(1864136) << H << H;
        QTest::newRow("1.9 MiB") << MiB * 19 / 10 << H << H;
        QTest::newRow("exactly one huge page") << H << H << H;
        // The part past the last whole huge page stays on small pages.
        QTest::newRow("2.1 MiB") << MiB * 21 / 10 << MiB * 21 / 10 << H;
        QTest::newRow("one and a half") << H * 3 / 2 << H * 3 / 2 << H;
        QTest::newRow("a byte over 16 MiB") << 16 * MiB + 1 << 18 * MiB << 18 * MiB;
        QTest::newRow("answer-sized") << std::size_t(50'000'000) << 24 * H << 24 * H;
        QTest::newRow("too large to round") << std::size_t(-1) << std::size_t(0) << std::size_t(0);
    }

    void layoutFollowsTheRule()
    {
        // The rule itself, in every build (sanitized ones included).
        QFETCH(std::size_t, bytes);
        QFETCH(std::size_t, allocated);
        QFETCH(std::size_t, advisedBytes);
        const kv::HugePageLayout layout = kv::hugePageLayout(bytes);
        QCOMPARE(layout.bytes, allocated);
        QCOMPARE(layout.advised, advisedBytes);
    }

    void layoutNeverWastesMoreThanAnEighth()
    {
        // Whatever the size, huge pages never make resident more than an eighth beyond it.
        for (std::size_t bytes = 1; bytes < 40 * kv::hugePageBytes; bytes += 4099) {
            const kv::HugePageLayout layout = kv::hugePageLayout(bytes);
            if (layout.bytes == 0) {
                QCOMPARE(layout.advised, std::size_t(0));
                continue;
            }
            QVERIFY2(layout.bytes >= bytes, QByteArray::number(qulonglong(bytes)).constData());
            QCOMPARE(layout.advised % kv::hugePageBytes, std::size_t(0));
            QVERIFY(layout.advised > 0 && layout.advised <= layout.bytes);
            const std::size_t waste = layout.advised > bytes ? layout.advised - bytes : 0;
            QVERIFY2(waste <= bytes / 8, QByteArray::number(qulonglong(bytes)).constData());
        }
    }

    void largeAllocationsStartOnHugePages_data()
    {
        QTest::addColumn<std::size_t>("bytes");
        QTest::addColumn<std::size_t>("advisedBytes");
        constexpr std::size_t MiB = std::size_t(1) << 20;
        QTest::newRow("1.9 MiB") << MiB * 19 / 10 << kv::hugePageBytes;
        QTest::newRow("exactly one huge page") << kv::hugePageBytes << kv::hugePageBytes;
        QTest::newRow("2.1 MiB") << MiB * 21 / 10 << kv::hugePageBytes;
        QTest::newRow("one and a half") << kv::hugePageBytes * 3 / 2 << kv::hugePageBytes;
        QTest::newRow("17 MiB") << 17 * MiB << 18 * MiB;
        QTest::newRow("answer-sized") << std::size_t(50'000'000) << std::size_t(24) * kv::hugePageBytes;
    }

    void largeAllocationsStartOnHugePages()
    {
        SKIP_WITHOUT_POLICY();
        QFETCH(std::size_t, bytes);
        QFETCH(std::size_t, advisedBytes);
        const std::unique_ptr<char[]> block(new char[bytes]);
        const auto address = reinterpret_cast<std::uintptr_t>(block.get());
        QCOMPARE(address % kv::hugePageBytes, std::uintptr_t(0));
        // Advised through the end of its last advised huge page, and not a byte further: what
        // follows is its small-page part or belongs to someone else.
        QVERIFY2(advised(block.get()), vmFlagsAt(block.get()).constData());
        QVERIFY(advised(block.get() + advisedBytes - 1));
        QVERIFY2(!advised(block.get() + advisedBytes), vmFlagsAt(block.get() + advisedBytes).constData());
        // Usable from end to end.
        block[0] = 1;
        block[bytes - 1] = 2;
        QCOMPARE(block[0] + block[bytes - 1], 3);
    }

    void smallAllocationsAreNotAdvised_data()
    {
        constexpr std::size_t MiB = std::size_t(1) << 20;
        QTest::addColumn<std::size_t>("bytes");
        QTest::newRow("just under half a huge page") << kv::hugePageBytes / 2 - 64;
        QTest::newRow("half a huge page") << kv::hugePageBytes / 2;
        QTest::newRow("1.1 MiB") << MiB * 11 / 10;
        QTest::newRow("1.5 MiB") << MiB * 3 / 2;
        QTest::newRow("1.75 MiB") << MiB * 7 / 4;
    }

    void smallAllocationsAreNotAdvised()
    {
        SKIP_WITHOUT_POLICY();
        // Many such blocks side by side: none may go on huge pages (a huge page would be resident
        // as a whole) or drag its neighbours onto them.
        QFETCH(std::size_t, bytes);
        std::unique_ptr<char[]> blocks[64];
        for (std::size_t i = 0; i < std::size(blocks); ++i)
            blocks[i].reset(new char[i % 2 ? 1000 : bytes]);
        int advisedCount = 0;
        for (auto& b : blocks)
            advisedCount += advised(b.get());
        QCOMPARE(advisedCount, 0);
    }

    // A large block made under a scope is faulted in by the scope's helper, while the same block
    // made elsewhere, or a smaller one, stays untouched until written.
    void largeBlocksUnderAScopeAreFaultedIn_data()
    {
        constexpr std::size_t MiB = std::size_t(1) << 20;
        QTest::addColumn<std::size_t>("size");
        QTest::addColumn<bool>("underScope");
        QTest::addColumn<bool>("faultedIn");
        QTest::newRow("48 MiB under the scope") << MiB * 48 << true << true;
        QTest::newRow("16 MiB under the scope") << MiB * 16 << true << true;
        QTest::newRow("8 MiB under the scope") << MiB * 8 << true << false;
        QTest::newRow("48 MiB elsewhere") << MiB * 48 << false << false;
    }

    void largeBlocksUnderAScopeAreFaultedIn()
    {
        SKIP_WITHOUT_POLICY();
        QFETCH(std::size_t, size);
        QFETCH(bool, underScope);
        QFETCH(bool, faultedIn);
        kv::FaultAhead helper;
        std::unique_ptr<char[]> block;
        {
            const kv::FaultAheadScope scope(underScope ? &helper : nullptr);
            block.reset(new char[size]);
        }
        const std::size_t pages = size / std::size_t(sysconf(_SC_PAGESIZE));
        if (faultedIn) {
            QTRY_VERIFY_WITH_TIMEOUT(helper.populatedBytes() >= size, 20000);
            QCOMPARE(residentPages(block.get(), size), pages);
        } else {
            QThread::msleep(50);
            QCOMPARE(helper.populatedBytes(), std::size_t(0));
            // A block this large is always a fresh mapping of its own (a smaller one may reuse
            // the heap's resident pages).
            if (size > (std::size_t(32) << 20))
                QVERIFY2(residentPages(block.get(), size) < pages / 8, "nobody wrote it, so it is not resident");
        }
    }

    // The helper only makes pages present: what the writer wrote first, while the helper comes
    // from the far end, is all there afterwards.
    void theWritersBytesSurviveTheHelper()
    {
        SKIP_WITHOUT_POLICY();
        constexpr std::size_t size = std::size_t(96) << 20;
        kv::FaultAhead helper;
        std::unique_ptr<unsigned char[]> block;
        {
            const kv::FaultAheadScope scope(&helper);
            block.reset(new unsigned char[size]);
        }
        for (std::size_t i = 0; i < size; i += 512)
            block[i] = static_cast<unsigned char>((i >> 9) * 31 + 7);
        QTRY_VERIFY_WITH_TIMEOUT(helper.populatedBytes() >= size, 20000);
        helper.stop();
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; i += 512)
            wrong += block[i] != static_cast<unsigned char>((i >> 9) * 31 + 7);
        QCOMPARE(wrong, std::size_t(0));
    }

    // What C code allocates or grows through malloc and realloc (Qt's containers) past the size
    // a PopulateGrowthScope was made for is populated no further than that size, and nowhere
    // else; what the block held before it grew is kept.
    void grownBlocksArePopulatedWithinTheAllowance_data()
    {
        constexpr std::size_t MiB = std::size_t(1) << 20;
        QTest::addColumn<std::size_t>("first");
        QTest::addColumn<std::size_t>("grownTo");
        QTest::addColumn<std::size_t>("allowance");
        QTest::addColumn<std::size_t>("populated");
        QTest::newRow("fresh 64 MiB, room for 16") << MiB * 64 << MiB * 64 << MiB * 16 << MiB * 16;
        QTest::newRow("fresh 64 MiB, no scope") << MiB * 64 << MiB * 64 << std::size_t(0) << std::size_t(0);
        QTest::newRow("grown 40 to 96 MiB, room for 8") << MiB * 40 << MiB * 96 << MiB * 8 << MiB * 8;
        QTest::newRow("grown 40 to 96 MiB, no scope") << MiB * 40 << MiB * 96 << std::size_t(0) << std::size_t(0);
    }

    void grownBlocksArePopulatedWithinTheAllowance()
    {
        SKIP_WITHOUT_POLICY();
        QFETCH(std::size_t, first);
        QFETCH(std::size_t, grownTo);
        QFETCH(std::size_t, allowance);
        QFETCH(std::size_t, populated);
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        auto* block = static_cast<unsigned char*>(std::malloc(first));
        QVERIFY(block);
        if (grownTo != first) {
            for (std::size_t i = 0; i < first; i += page)
                block[i] = static_cast<unsigned char>(i / page * 13 + 1);
            const kv::PopulateGrowthScope scope(allowance);
            auto* grown = static_cast<unsigned char*>(std::realloc(block, grownTo));
            QVERIFY(grown);
            block = grown;
        } else {
            std::free(block);
            const kv::PopulateGrowthScope scope(allowance);
            block = static_cast<unsigned char*>(std::malloc(first));
            QVERIFY(block);
        }
        // The fresh part: everything past what the block held, whose own pages are resident
        // already (the first of them may share a page with the block's header).
        const std::size_t held = grownTo != first ? first : 0;
        const std::size_t fresh = residentPages(block + held + page, grownTo - held - page);
        const std::size_t expected = populated / page;
        QVERIFY2(fresh + 2 >= expected && fresh <= expected, qPrintable(QStringLiteral("%1 pages resident, %2 expected").arg(fresh).arg(expected)));
        for (std::size_t i = 0; i < held; i += page)
            QCOMPARE(block[i], static_cast<unsigned char>(i / page * 13 + 1));
        std::free(block);
    }

    // Within a PopulateGrowthScope's size, the first large block grows where it stands, as a
    // container grows by doubling (past the size it was made for, up to the power of two above
    // it), keeps every byte it held, lies on advised huge pages, and has no more than that size
    // populated; growing past its room moves it, whole.
    void theScopesBlockGrowsInPlace_data()
    {
        constexpr std::size_t MiB = std::size_t(1) << 20;
        QTest::addColumn<std::size_t>("scope");
        QTest::addColumn<std::size_t>("grownTo");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("doubling to the size") << MiB * 48 << MiB * 48 << true;
        QTest::newRow("doubling past the size") << MiB * 48 << MiB * 64 << true;
        QTest::newRow("past its room") << MiB * 24 << MiB * 64 << false;
    }

    void theScopesBlockGrowsInPlace()
    {
        SKIP_WITHOUT_POLICY();
        QFETCH(std::size_t, scope);
        QFETCH(std::size_t, grownTo);
        QFETCH(bool, inPlace);
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        unsigned char* block = static_cast<unsigned char*>(std::malloc(64 << 10));
        QVERIFY(block);
        std::size_t written = 64 << 10;
        std::memset(block, 0x5A, written);
        unsigned char* first = nullptr;
        bool moved = false;
        std::size_t populated = 0;
        {
            const kv::PopulateGrowthScope growth(scope);
            for (std::size_t size = kv::PopulateGrowthScope::leastBytes; size <= grownTo; size *= 2) {
                auto* grown = static_cast<unsigned char*>(std::realloc(block, size));
                QVERIFY(grown);
                if (!first) {
                    first = grown;
                    QCOMPARE(reinterpret_cast<std::uintptr_t>(first) % (std::size_t(2) << 20), std::uintptr_t(0));
                    QVERIFY(advised(first));
                }
                moved = moved || grown != first;
                block = grown;
                // The writer fills what it grew by, a byte a page, as a container does.
                for (std::size_t i = written; i < size; i += page)
                    block[i] = static_cast<unsigned char>(i / page * 7 + 3);
                written = size;
            }
            populated = growth.populatedBytes();
        }
        QCOMPARE(!moved, inPlace);
        QVERIFY(populated <= scope);
        for (std::size_t i = 0; i < (64 << 10); ++i) {
            if (block[i] != 0x5A)
                QFAIL("the block lost what it held before it grew");
        }
        for (std::size_t i = 64 << 10; i < written; i += page)
            QCOMPARE(block[i], static_cast<unsigned char>(i / page * 7 + 3));
        if (inPlace) { // its room past the scope's size holds only what was written there
            const std::size_t room = malloc_usable_size(block);
            QVERIFY(room >= written);
            QCOMPARE(residentPages(block + scope, room - scope), (std::max(written, scope) - scope) / page);
        }
        std::free(block);
    }

    // Expand-all under the program's allocator, whose view grows its row array past the size
    // the scope makes whole at once: every node of the tree is shown once, in the model's
    // order, and the last one can be scrolled to.
    void expandAllShowsEveryNodeInOrder()
    {
        SKIP_WITHOUT_POLICY();
        // About 150,000 rows: a row array of 6 MB, made whole at its first growth past 4 MiB.
        const kv::JsonDocumentPtr doc = kv::JsonDocument::parse(velmor::clearancesJson(3000, 1, "2026-12-16"));
        QVERIFY(doc);
        kv::JsonTreeModel model;
        QTreeView view;
        view.setModel(&model);
        view.setUniformRowHeights(true);
        view.resize(400, 600);
        view.show();
        model.setDocument(doc, doc->size(doc->root()));
        std::vector<QModelIndex> order;
        std::vector<QModelIndex> pending { model.index(0, 0) };
        while (!pending.empty()) {
            const QModelIndex at = pending.back();
            pending.pop_back();
            order.push_back(at);
            for (int row = model.rowCount(at) - 1; row >= 0; --row)
                pending.push_back(model.index(row, 0, at));
        }
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(order.size() * 40 > (std::size_t(4) << 20));
        QCOMPARE(kv::expandTree(view), QString());
        QModelIndex shown = view.model()->index(0, 0);
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (shown != order[i])
                QFAIL(qPrintable(QStringLiteral("row %1 of %2 is not the model's").arg(i).arg(order.size())));
            shown = view.indexBelow(shown);
        }
        QVERIFY(!shown.isValid());
        view.scrollToBottom();
        QCoreApplication::processEvents();
        QVERIFY(view.visualRect(order.back()).intersects(view.viewport()->rect()));
    }

    // A helper populates no more than its allowance, in the order its blocks came: a second
    // block past the allowance stays as its writer leaves it.
    void theHelperStopsAtItsAllowance()
    {
        SKIP_WITHOUT_POLICY();
        constexpr std::size_t MiB = std::size_t(1) << 20;
        constexpr std::size_t size = MiB * 48;
        constexpr std::size_t allowance = MiB * 40;
        kv::FaultAhead helper(allowance);
        std::unique_ptr<char[]> first;
        std::unique_ptr<char[]> second;
        {
            const kv::FaultAheadScope scope(&helper);
            first.reset(new char[size]);
            second.reset(new char[size]);
        }
        QTRY_VERIFY_WITH_TIMEOUT(helper.populatedBytes() >= allowance, 20000);
        QThread::msleep(50);
        helper.stop();
        QCOMPARE(helper.populatedBytes(), allowance);
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        QCOMPARE(residentPages(first.get() + (size - allowance), allowance), allowance / page);
        QVERIFY2(residentPages(second.get(), size) < size / page / 8, "the second block is past the allowance");
    }

    // Clearing to zero where a FreshBlocksScope is in force gives the same bytes as ever, and
    // leaves alone the pages of a fresh block that nobody has touched. Rows: a block cleared whole
    // as a container clears what it allocates; one written here and there, then cleared across
    // those pages with edges mid-page; and the cases that must write every page: a byte other
    // than zero, a block made before the scope, and no scope at all.
    void clearingAFreshBlockSkipsItsUntouchedPages_data()
    {
        QTest::addColumn<int>("fill");
        QTest::addColumn<bool>("madeUnderScope");
        QTest::addColumn<bool>("clearedUnderScope");
        QTest::addColumn<bool>("writtenFirst");
        QTest::addColumn<bool>("skips");
        QTest::newRow("fresh, cleared whole") << 0 << true << true << false << true;
        QTest::newRow("fresh, written, cleared across") << 0 << true << true << true << true;
        QTest::newRow("fresh, filled with another byte") << 0x5A << true << true << false << false;
        QTest::newRow("made before the scope") << 0 << false << true << true << false;
        QTest::newRow("no scope") << 0 << false << false << true << false;
    }

    void clearingAFreshBlockSkipsItsUntouchedPages()
    {
        SKIP_WITHOUT_POLICY();
        if (!QFile(QStringLiteral("/proc/self/pagemap")).open(QIODevice::ReadOnly))
            QSKIP("this system does not say which pages are present");
        QFETCH(int, fill);
        QFETCH(bool, madeUnderScope);
        QFETCH(bool, clearedUnderScope);
        QFETCH(bool, writtenFirst);
        QFETCH(bool, skips);
        constexpr std::size_t MiB = std::size_t(1) << 20;
        constexpr std::size_t size = MiB * 64;
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        std::unique_ptr<unsigned char[]> block;
        std::unique_ptr<kv::FreshBlocksScope> scope;
        if (madeUnderScope)
            scope = std::make_unique<kv::FreshBlocksScope>();
        block.reset(new unsigned char[size]);
        if (clearedUnderScope && !scope)
            scope = std::make_unique<kv::FreshBlocksScope>();
        // Written pages: a run at the front, one in the middle (a huge page each, at most, is
        // made present by them), and the last byte.
        const std::vector<std::size_t> written = { 3 * page + 17, 4 * page + 1, size / 2 + 5, size - 1 };
        if (writtenFirst) {
            for (const std::size_t at : written)
                block[at] = 0xC3;
        }
        // Cleared: from mid-way into the first written page to a few bytes short of the end.
        const std::size_t from = 3 * page + 9;
        const std::size_t to = size - 3;
        volatile std::size_t length = to - from; // keeps the compiler from folding the call
        std::memset(block.get() + from, fill, length);
        const std::size_t skipped = scope ? scope->skippedBytes() : 0;
        scope.reset();
        const std::size_t resident = residentPages(block.get(), size);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char expected = 0;
            if (i >= from && i < to)
                expected = static_cast<unsigned char>(fill);
            else if (writtenFirst && std::find(written.begin(), written.end(), i) != written.end())
                expected = 0xC3;
            wrong += block[i] != expected;
        }
        QCOMPARE(wrong, std::size_t(0));
        if (skips) {
            QVERIFY2(resident <= 3 * (kv::hugePageBytes / page), qPrintable(QStringLiteral("%1 pages resident").arg(resident)));
            QVERIFY(skipped >= size - 3 * kv::hugePageBytes - 4 * page);
        } else {
            QCOMPARE(skipped, std::size_t(0));
            QVERIFY2(resident >= (to - from) / page, qPrintable(QStringLiteral("%1 pages resident").arg(resident)));
        }
    }

    // The same at random: blocks of different sizes, pages written here and there, then several
    // clears (mostly to zero, with edges anywhere) in a row, as a container clears, appends and
    // clears again. Every byte checked that was written or cleared reads what plain memset would
    // have left; a block may be memory used before (its old bytes must not show through).
    void clearingUnderTheScopeIsPlainMemset()
    {
        SKIP_WITHOUT_POLICY();
        if (!QFile(QStringLiteral("/proc/self/pagemap")).open(QIODevice::ReadOnly))
            QSKIP("this system does not say which pages are present");
        constexpr std::size_t MiB = std::size_t(1) << 20;
        std::mt19937_64 random(20261218);
        std::size_t skippedInAll = 0;
        for (int round = 0; round < 24; ++round) {
            const std::size_t size = MiB * 17 + random() % (MiB * 24);
            const kv::FreshBlocksScope scope;
            std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
            // What was done to it, in order: a write is a range of one byte.
            struct Step {
                std::size_t from, to;
                unsigned char value;
            };
            std::vector<Step> steps;
            const auto write = [&](std::size_t at, unsigned char value) {
                block[at] = value;
                steps.push_back({ at, at + 1, value });
            };
            for (int w = int(random() % 40); w > 0; --w)
                write(random() % size, static_cast<unsigned char>(random() % 255 + 1));
            for (int r = 0; r < 3; ++r) {
                std::size_t from = random() % size;
                std::size_t to = random() % size;
                if (from > to)
                    std::swap(from, to);
                const auto fill = static_cast<unsigned char>(random() % 4 == 0 ? random() % 256 : 0);
                volatile std::size_t length = to - from; // keeps the compiler from folding the call
                std::memset(block.get() + from, fill, length);
                steps.push_back({ from, to, fill });
                write(random() % size, 0x77);
            }
            // -1 where nothing was written: the allocator may have handed out memory used
            // before, whose bytes are whatever they were.
            const auto expected = [&](std::size_t i) {
                int value = -1;
                for (const Step& step : steps)
                    if (i >= step.from && i < step.to)
                        value = step.value;
                return value;
            };
            std::vector<std::size_t> checked;
            for (std::size_t i = 0; i < size; i += 4093)
                checked.push_back(i);
            for (const Step& step : steps)
                for (const std::size_t edge : { step.from, step.to })
                    for (std::size_t i = edge > 64 ? edge - 64 : 0; i < std::min(size, edge + 64); ++i)
                        checked.push_back(i);
            std::size_t wrong = 0;
            for (const std::size_t i : checked) {
                const int want = expected(i);
                wrong += want >= 0 && block[i] != want;
            }
            QVERIFY2(wrong == 0, qPrintable(QStringLiteral("round %1: %2 bytes differ from memset's").arg(round).arg(wrong)));
            skippedInAll += scope.skippedBytes();
        }
        // And the scope did leave pages alone along the way.
        QVERIFY(skippedInAll > 0);
    }

    void impossibleSizesKeepTheStandardContract()
    {
        SKIP_WITHOUT_POLICY();
        const std::size_t impossible = std::size_t(1) << 62;
        // No handler: std::bad_alloc.
        std::set_new_handler(nullptr);
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, (void)::operator new(impossible));
        // A handler is called until it gives up (here: on its third call it removes itself).
        handlerCalls = 0;
        std::set_new_handler([] {
            if (++handlerCalls == 3)
                std::set_new_handler(nullptr);
        });
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, (void)::operator new(impossible));
        QCOMPARE(handlerCalls, 3);
        // nothrow asks the same function and turns the failure into a null pointer.
        QCOMPARE(::operator new(impossible, std::nothrow), nullptr);
        // Small requests still work afterwards, zero bytes included.
        void* p = ::operator new(0);
        QVERIFY(p != nullptr);
        ::operator delete(p);
    }
};

QTEST_MAIN(TestMemory)
#include "test_memory.moc"
