// The process-wide policy for large allocations: huge-page aligned and advised to the end of
// their last huge page, smaller ones left alone, and the standard contract of operator new kept.
#include "service/HugePages.h"

#include <QFile>
#include <QTest>

#include <cstdint>
#include <memory>
#include <new>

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

int handlerCalls = 0;

} // namespace

class TestMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!kv::largeAllocationsOnHugePages())
            QSKIP("sanitizer builds keep the sanitizer's allocator");
        if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
            QSKIP("this kernel has no transparent huge pages to advise");
    }

    void largeAllocationsStartOnHugePages_data()
    {
        QTest::addColumn<std::size_t>("bytes");
        QTest::addColumn<std::size_t>("advisedBytes");
        QTest::newRow("half a huge page") << kv::hugePageBytes / 2 << kv::hugePageBytes;
        QTest::newRow("exactly one huge page") << kv::hugePageBytes << kv::hugePageBytes;
        QTest::newRow("one and a half") << kv::hugePageBytes * 3 / 2 << 2 * kv::hugePageBytes;
        QTest::newRow("answer-sized") << std::size_t(50'000'000) << std::size_t(24) * kv::hugePageBytes;
    }

    void largeAllocationsStartOnHugePages()
    {
        QFETCH(std::size_t, bytes);
        QFETCH(std::size_t, advisedBytes);
        const std::unique_ptr<char[]> block(new char[bytes]);
        const auto address = reinterpret_cast<std::uintptr_t>(block.get());
        QCOMPARE(address % kv::hugePageBytes, std::uintptr_t(0));
        // Advised through the end of its last huge page, and not a byte further: what follows
        // may belong to someone else.
        QVERIFY2(advised(block.get()), vmFlagsAt(block.get()).constData());
        QVERIFY(advised(block.get() + advisedBytes - 1));
        QVERIFY2(!advised(block.get() + advisedBytes), vmFlagsAt(block.get() + advisedBytes).constData());
        // Usable from end to end.
        block[0] = 1;
        block[bytes - 1] = 2;
        QCOMPARE(block[0] + block[bytes - 1], 3);
    }

    void smallAllocationsAreNotAdvised()
    {
        // Many blocks below half a huge page side by side: none may drag its neighbours onto
        // huge pages.
        std::unique_ptr<char[]> blocks[64];
        for (std::size_t i = 0; i < std::size(blocks); ++i)
            blocks[i].reset(new char[i % 2 ? 1000 : kv::hugePageBytes / 2 - 64]);
        int advisedCount = 0;
        for (auto& b : blocks)
            advisedCount += advised(b.get());
        QCOMPARE(advisedCount, 0);
    }

    void impossibleSizesKeepTheStandardContract()
    {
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

QTEST_GUILESS_MAIN(TestMemory)
#include "test_memory.moc"
