// Counts heap calls and lock acquisitions made by the calling thread while it is being
// audited. The counting versions of malloc and friends interpose glibc's for the whole
// test program; outside an audit they only forward.

#include "tests/TestSupport.h"
#ifdef CORVALISK_LV2_BUNDLE
#include "tests/HostedLv2.h"
#endif

#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <pthread.h>

namespace
{
thread_local bool auditing = false;
thread_local int heapCalls = 0;
thread_local int lockCalls = 0;

void noteHeapCall() noexcept
{
    if (auditing)
        ++heapCalls;
}

template <typename Function> Function nextSymbol (const char* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

struct Audit
{
    Audit() { heapCalls = lockCalls = 0, auditing = true; }
    ~Audit() { auditing = false; }
};
} // namespace

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteHeapCall();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteHeapCall();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size)
    {
        noteHeapCall();
        return __libc_realloc (block, size);
    }

    // Aligned allocation (aligned_alloc, posix_memalign, memalign, and the aligned operator new
    // that libstdc++ builds on them) does not go through malloc.
    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteHeapCall();
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteHeapCall();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** block, size_t alignment, size_t size)
    {
        noteHeapCall();
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *block = __libc_memalign (alignment, size);
        return *block != nullptr ? 0 : ENOMEM;
    }

    void free (void* block)
    {
        if (block != nullptr)
            noteHeapCall();
        __libc_free (block);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        static const auto real = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        if (auditing)
            ++lockCalls;
        return real (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        static const auto real = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        if (auditing)
            ++lockCalls;
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        static const auto real = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        if (auditing)
            ++lockCalls;
        return real (lock);
    }
}

using namespace corvalisk::test;

TEST (RealtimeSafety, TheAuditSeesAllocationsAndLocks)
{
    struct alignas (64) Aligned
    {
        float values[16];
    };
    static void* volatile kept; // so that the compiler cannot take an allocation and its release away
    const std::pair<const char*, std::function<void()>> allocations[] = {
        { "new[]", [] { delete[] static_cast<int*> (kept = new int[100]); } },
        { "aligned new", [] { delete static_cast<Aligned*> (kept = new Aligned); } },
        { "aligned_alloc", [] { std::free (kept = std::aligned_alloc (64, 256)); } },
        { "posix_memalign",
          []
          {
              void* block = nullptr;
              if (posix_memalign (&block, 64, 256) == 0)
                  std::free (kept = block);
          } },
    };
    for (const auto& [name, allocate] : allocations)
    {
        Audit audit;
        allocate();
        EXPECT_GE (heapCalls, 1) << name;
    }
    {
        Audit audit;
        std::mutex mutex;
        std::lock_guard<std::mutex> lock (mutex);
        EXPECT_EQ (lockCalls, 1);
    }
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    for (const auto channels : { 1, 2 })
    {
        CorvaliskAudioProcessor p;
        prepare (p, 48000.0, channels);
        juce::AudioBuffer<float> buffer (channels, 1024);
        juce::MidiBuffer midi;
        juce::Random random (1);
        int heap = 0, locks = 0;

        for (int block = 0; block < 400; ++block)
        {
            // Automation between blocks, as a host or the editor would change parameters.
            setParameter (p, "frequency", 20.0f + 19980.0f * random.nextFloat());
            setParameter (p, "q", 0.2f + 11.8f * random.nextFloat());
            setParameter (p, "saturation", 100.0f * random.nextFloat());
            setParameter (p, "parallelAmount", 100.0f * random.nextFloat());
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 4.0f - 2.0f);
            const auto size = block % 7 == 0 ? 0 : 1 + random.nextInt (1024);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, size);

            Audit audit;
            p.processBlock (view, midi);
            heap += heapCalls;
            locks += lockCalls;
        }

        EXPECT_EQ (heap, 0) << channels << " channels";
        EXPECT_EQ (locks, 0) << channels << " channels";
    }
}

TEST (RealtimeSafety, ReadingAnalysisValuesNeitherAllocatesNorLocks)
{
    CorvaliskAudioProcessor p;
    Audit audit;
    for (int i = 0; i < 100; ++i)
        p.getAnalysisValues();
    EXPECT_EQ (heapCalls, 0);
    EXPECT_EQ (lockCalls, 0);
}

#ifdef CORVALISK_LV2_BUNDLE
// The LV2 plug-in's run, as a host calls it block after block: the ports copied in and out
// around the processor, and the control ports read, take no heap and no lock. (A port the host
// has moved reaches the processor through the framework's parameter listeners, which lock.)
TEST (RealtimeSafety, Lv2RunNeitherAllocatesNorLocks)
{
    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr);
    Lv2Instance lv2 (plugin, 48000.0, 512);
    ASSERT_NE (lv2.instance, nullptr);
    lv2.controls = { 2000.0f, 3.0f, 60.0f, 40.0f };
    lv2.run (512); // the host's values reach the processor

    juce::Random random (2);
    int heap = 0, locks = 0;
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                lv2.input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        Audit audit;
        lv2.run (1 + random.nextInt (512));
        heap += heapCalls;
        locks += lockCalls;
    }
    EXPECT_EQ (heap, 0);
    EXPECT_EQ (locks, 0);
}
#endif
