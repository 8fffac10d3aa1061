// Counts heap calls and lock acquisitions made by the calling thread while it is being
// audited. The counting versions of malloc and friends interpose glibc's for the whole
// test program; outside an audit they only forward.

#include "tests/TestSupport.h"
#ifdef CORVALISK_LV2_BUNDLE
#include "tests/Lv2UiHost.h"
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
namespace
{
struct Taken
{
    int heapCalls = 0, lockCalls = 0;
};

/** Runs the plug-in block after block as a host's audio thread does, the host moving every control
    port before each block (automation); what the runs took. */
Taken runMovingEveryPort (Lv2Instance& lv2, int blocks, std::chrono::milliseconds between)
{
    juce::Random random (2);
    Taken taken;
    for (int block = 0; block < blocks; ++block)
    {
        for (size_t row = 0; row < lv2.controls.size(); ++row)
        {
            const auto& parameter = corvalisk::parameterTable[row];
            lv2.controls[row] = parameter.minimum + (parameter.maximum - parameter.minimum) * random.nextFloat();
        }
        {
            Audit audit;
            lv2.run (1 + random.nextInt (lv2.input.getNumSamples()));
            taken.heapCalls += heapCalls;
            taken.lockCalls += lockCalls;
        }
        std::this_thread::sleep_for (between);
    }
    return taken;
}
} // namespace

// The LV2 plug-in's run, as a host calls it block after block: the ports copied in and out
// around the processor, and the control ports the host moves taken, without heap or lock.
TEST (RealtimeSafety, Lv2RunNeitherAllocatesNorLocks)
{
    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr);
    Lv2Instance lv2 (plugin, 48000.0, 512);
    ASSERT_NE (lv2.instance, nullptr);
    juce::Random random (2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            lv2.input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    const auto taken = runMovingEveryPort (lv2, 200, std::chrono::milliseconds (0));
    EXPECT_EQ (taken.heapCalls, 0);
    EXPECT_EQ (taken.lockCalls, 0);
}

// The same with the editor open, its host idling it on the UI thread while the audio thread runs,
// and telling it nothing of the ports it moves (as some hosts do not): the knobs follow the host.
TEST_F (Lv2UiWindow, RunNeitherAllocatesNorLocksWhileTheEditorFollowsTheHost)
{
    Lv2Instance lv2 (plugin, 48000.0, 512);
    UiHost host (plugin, lv2, 1.0f);
    ASSERT_TRUE (host.isOpen());
    ASSERT_TRUE (host.runUntil ([&host] { return host.uiSize() == Rect (760, 600); }));

    std::atomic<bool> running { true };
    Taken taken;
    std::thread audio (
        [&]
        {
            taken = runMovingEveryPort (lv2, 150, std::chrono::milliseconds (4));
            running = false;
        });
    while (running)
        host.runFor (16);
    audio.join();
    EXPECT_EQ (taken.heapCalls, 0);
    EXPECT_EQ (taken.lockCalls, 0);

    host.runFor (500);
    const auto hostSettings = lv2.controls;
    const auto expected = editorDrawnAt (1.0f,
                                         [&hostSettings] (CorvaliskAudioProcessor& p)
                                         {
                                             for (size_t row = 0; row < hostSettings.size(); ++row)
                                                 setParameter (p, corvalisk::parameterTable[row].id, hostSettings[row]);
                                         });
    const juce::Rectangle<int> headerAndKnobs { 0, 0, 760, 330 }; // the meters show what the audio left
    EXPECT_LT (meanDifference (captureWindow (host.display, host.uiWindow()).getClippedImage (headerAndKnobs),
                               expected.getClippedImage (headerAndKnobs)),
               0.5);
}
#endif
