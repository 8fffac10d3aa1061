// Times Corvalisk's LV2 bundle beside Debian's LV2 dynamics plug-ins, in one run, as a host
// runs them: lilv loads each by its URI, blocks of 512 stereo frames at 48 kHz of independent
// noise at -12 dBFS RMS go through, and a round's cost is the thread's CPU time. Rounds go
// round the plug-ins in turn; each plug-in's median over the rounds is reported.
//
// usage: corvalisk_peer_bench [rounds] [seconds per round]

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 512;

struct Peer
{
    std::string label, uri;
    std::map<std::string, float> settings; // control inputs by symbol; the rest at their defaults
    std::string reductionPort;             // a control output reporting gain reduction, where there is one
    std::string reductionUnit;
};

// The order here is the order of each round and of the table, and main pairs entries with
// instances by index. Thresholds are in the plug-in's own unit: a port that takes a linear gain
// gets 0.1, since 20 log10 (0.1) = -20 dB.
const Peer peers[] = {
    { "Corvalisk (this build), defaults", "urn:mondevolti:corvalisk", {}, "", "" },
    { "a-comp stereo, threshold -20 dB (ardour-lv2-plugins)",
      "urn:ardour:a-comp#stereo",
      { { "thr", -20.0f } },
      "gr",
      "dB" },
    { "Calf Compressor, threshold -20 dB (calf-plugins)",
      "http://calf.sourceforge.net/plugins/Compressor",
      { { "threshold", 0.1f } },
      "compression",
      "x" },
    { "LSP Compressor Stereo, threshold -20 dB (lsp-plugins-lv2)",
      "http://lsp-plug.in/plugins/lv2/compressor_stereo",
      { { "al", 0.1f } },
      "",
      "" },
    { "ZamCompX2, threshold -20 dB (zam-plugins)", "urn:zamaudio:ZamCompX2", { { "thr", -20.0f } }, "gr", "dB" },
    { "x42 darc stereo, defaults, idle (x42-plugins)", "http://gareus.org/oss/lv2/darc#stereo", {}, "", "" },
    { "x42 darc stereo, ratio 0.5 (x42-plugins)",
      "http://gareus.org/oss/lv2/darc#stereo",
      { { "Ratio", 0.5f } },
      "gain_min",
      "dB" },
};

// Both directions of the URI map that LV2 hosts provide. An id is the index of its URI in names;
// the empty entry at 0 keeps that index unused, since LV2 reserves 0 as no URID. The instances
// share one table, so it must outlive them.
struct Urids
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names { "" };

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<Urids*> (handle);
        // emplace leaves a known URI alone, so mapping it again gives its old id: the first URI
        // gets 1, the second 2, the first again 1.
        const auto [it, fresh] = self.ids.emplace (uri, (LV2_URID) self.names.size());
        if (fresh)
            self.names.push_back (uri);
        return it->second;
    }

    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& self = *static_cast<Urids*> (handle);
        return urid < self.names.size() ? self.names[urid].c_str() : nullptr;
    }
};

/** Work a plug-in schedules runs at once, as a host's worker thread would later. */
struct Worker
{
    const LV2_Worker_Interface* interface = nullptr;
    LV2_Handle handle = nullptr;

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; }

    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle self, uint32_t size, const void* data)
    {
        // The work runs on the calling thread, so what a plug-in schedules while it runs counts
        // towards its round. Before the Instance constructor has filled in the interface, and for
        // a plug-in without one, the answer is an error.
        auto& worker = *static_cast<Worker*> (self);
        if (worker.interface != nullptr && worker.interface->work != nullptr)
            return worker.interface->work (worker.handle, respond, nullptr, size, data);
        return LV2_WORKER_ERR_UNKNOWN;
    }
};

char* abstractPath (LV2_State_Map_Path_Handle, const char* path)
{
    // The path goes through unchanged in both directions. The copy is on the heap because LV2 has
    // the caller free it.
    return strdup (path);
}

double threadSeconds()
{
    // This clock counts only the CPU time of the calling thread: waiting and being preempted add
    // nothing, and neither does work that a plug-in does on threads of its own.
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// One plug-in with the memory it is connected to. The plug-in is given pointers to members such as
// map, schedule and the elements of controls, so an Instance must stay where it was built; main
// keeps each behind a unique_ptr.
class Instance
{
public:
    Instance (LilvWorld* world, const LilvPlugin* plugin, const Peer& peer, Urids& urids)
        : worker (std::make_unique<Worker>())
    {
        const int32_t maxBlock = blockSize, minBlock = 1;
        const float rate = (float) sampleRate;
        const auto intType = Urids::map (&urids, LV2_ATOM__Int), floatType = Urids::map (&urids, LV2_ATOM__Float);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
              &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
              &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, Urids::map (&urids, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
              sizeof (float), floatType, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        map = { &urids, Urids::map };
        unmap = { &urids, Urids::unmap };
        schedule = { worker.get(), Worker::schedule };
        mapPath = { nullptr, abstractPath, abstractPath };
        featureList = { { LV2_URID__map, &map },
                        { LV2_URID__unmap, &unmap },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                        { LV2_WORKER__schedule, &schedule },
                        { LV2_STATE__mapPath, &mapPath } };
        // The pointers go to elements of featureList, so that vector must be complete before this
        // loop and must not grow after it. LV2 finds the end of the array by the null pointer.
        for (auto& f : featureList)
            features.push_back (&f);
        features.push_back (nullptr);

        // Null when the plug-in cannot be instantiated; the port lists stay empty then, loaded()
        // is false and the destructor has nothing to undo.
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;
        worker->handle = lilv_instance_get_handle (instance);
        worker->interface = static_cast<const LV2_Worker_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        connectPorts (world, plugin, peer, urids);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // connectPorts stops collecting at two, so this accepts a plug-in with two or more main inputs
    // and outputs and turns away a mono one. run() indexes both inputs unchecked and relies on it.
    bool loaded() const { return instance != nullptr && inputPorts.size() == 2 && outputs.size() == 2; }

    /** Runs the blocks and gives the thread's CPU seconds they took. The clock is read once for
        the whole run: reading it costs a system call, which per block would add the same few
        nanoseconds a frame to every plug-in and hide the differences between them. The inputs
        are connected to each block where it stands, as hosts connect their buffers. */
    double run (const std::vector<float>& left, const std::vector<float>& right)
    {
        const auto before = threadSeconds();
        // A tail shorter than a block is not run; main rounds the length to whole blocks, so
        // nothing is lost. The right channel must be at least as long as the left.
        for (size_t start = 0; start + blockSize <= left.size(); start += blockSize)
        {
            // LV2 takes a plain pointer even for an input. The same noise feeds every plug-in, so
            // one that wrote to its input would change what the others get.
            lilv_instance_connect_port (instance, inputPorts[0], const_cast<float*> (left.data() + start));
            lilv_instance_connect_port (instance, inputPorts[1], const_cast<float*> (right.data() + start));
            // A plug-in replaces the header of an output sequence with the size of what it wrote,
            // so the capacity must be put back before each block.
            for (auto& [buffer, input] : atoms)
                resetAtom (*buffer, input);
            lilv_instance_run (instance, blockSize);
        }
        return threadSeconds() - before;
    }

    float controlOutput (const std::string& symbol) const
    {
        const auto found = controlOutputs.find (symbol);
        return found != controlOutputs.end() ? *found->second : NAN;
    }

private:
    void connectPorts (LilvWorld* world, const LilvPlugin* plugin, const Peer& peer, Urids& urids)
    {
        auto* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
        auto* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        auto* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        sequenceType = Urids::map (&urids, LV2_ATOM__Sequence);
        chunkType = Urids::map (&urids, LV2_ATOM__Chunk);

        const auto count = lilv_plugin_get_num_ports (plugin);
        std::vector<float> minimum (count), maximum (count), defaults (count);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
        // Sized once for all ports: the plug-in and controlOutputs keep pointers into this vector,
        // which a later resize could leave dangling.
        controls.resize (count);

        for (uint32_t index = 0; index < count; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            const auto isInput = lilv_port_is_a (plugin, port, inputClass);
            void* data = nullptr;

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                // A sidechain input beyond the first two gets silence; extra outputs go nowhere.
                auto& all = audioBuffers.emplace_back (std::make_unique<std::vector<float>> (blockSize, 0.0f));
                // Only the symbol tells a sidechain from the main bus: one such as sidechain_l
                // contains "side". Port order then decides which input is left and which is right.
                const auto mainBus = symbol.find ("side") == std::string::npos;
                if (isInput && mainBus && inputPorts.size() < 2)
                    inputPorts.push_back (index);
                else if (! isInput && mainBus && outputs.size() < 2)
                    outputs.push_back (all.get());
                data = all->data();
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                // A setting from the peer table wins over the port's default. lilv gives NaN for a
                // port without a default, which becomes 0 here. A setting whose symbol the plug-in
                // lacks is ignored without a message.
                const auto setting = peer.settings.find (symbol);
                controls[index] = setting != peer.settings.end()
                                      ? setting->second
                                      : (std::isnan (defaults[index]) ? 0.0f : defaults[index]);
                if (! isInput)
                    controlOutputs[symbol] = &controls[index];
                data = &controls[index];
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                auto& buffer = atomBuffers.emplace_back (std::make_unique<std::vector<uint64_t>> (1024));
                atoms.emplace_back (buffer.get(), isInput);
                resetAtom (*buffer, isInput);
                data = buffer->data();
            }
            else
            {
                data = audioBuffers.emplace_back (std::make_unique<std::vector<float>> (blockSize, 0.0f))->data();
            }
            lilv_instance_connect_port (instance, index, data);
        }

        for (auto* node : { audioClass, controlClass, inputClass, atomClass })
            lilv_node_free (node);
    }

    void resetAtom (std::vector<uint64_t>& buffer, bool input) const
    {
        // An input gets an empty sequence, whose size counts only the 8-byte body. An output
        // states its room instead, as a chunk: 1024 words are 8192 bytes, less the 8-byte header
        // 8184.
        auto* atom = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
        if (input)
            *atom = { { sizeof (LV2_Atom_Sequence_Body), sequenceType }, { 0, 0 } };
        else
            atom->atom = { (uint32_t) (buffer.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), chunkType };
    }

    std::unique_ptr<Worker> worker;
    std::vector<LV2_Options_Option> options;
    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};
    LV2_Worker_Schedule schedule {};
    LV2_State_Map_Path mapPath {};
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;

    LV2_URID sequenceType = 0, chunkType = 0;
    // Each buffer is behind its own pointer, so its address holds while this vector grows.
    std::vector<std::unique_ptr<std::vector<float>>> audioBuffers;
    std::vector<uint32_t> inputPorts;
    std::vector<std::vector<float>*> outputs;
    std::vector<float> controls;
    std::map<std::string, float*> controlOutputs;
    std::vector<std::unique_ptr<std::vector<uint64_t>>> atomBuffers;
    std::vector<std::pair<std::vector<uint64_t>*, bool>> atoms;
};

std::vector<float> noise (size_t frames, unsigned seed)
{
    // -12 dBFS RMS: uniform noise of peak p has an RMS of p / sqrt (3).
    const auto peak = (float) (std::pow (10.0, -12.0 / 20.0) * std::sqrt (3.0));
    // The peak comes to 0.2512 * 1.7321 = 0.435, below full scale. A fixed seed repeats the
    // samples from run to run; main uses a different one for each channel, so that left and right
    // differ.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-peak, peak);
    std::vector<float> samples (frames);
    for (auto& s : samples)
        s = uniform (random);
    return samples;
}

// Takes a copy, since it sorts. The list must not be empty. An even count gives the mean of the
// middle two: 4, 1, 3, 2 gives 2.5.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}
} // namespace

int main (int argc, char** argv)
{
#if defined(__SSE2__)
    // 0x8000 flushes denormal results to zero and 0x0040 reads denormal inputs as zero. The
    // setting belongs to this thread, which runs every plug-in.
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush denormals, as hosts run their audio threads
#endif
    const auto rounds = argc > 1 ? std::atoi (argv[1]) : 6;
    const auto seconds = argc > 2 ? std::atof (argv[2]) : 2.0;
    // Rounds down to whole blocks: 2 s are 96000 frames, which hold 187 blocks, so 95744 frames.
    const auto frames = (size_t) (seconds * sampleRate) / blockSize * blockSize;
    const auto left = noise (frames, 1), right = noise (frames, 2);

    auto* world = lilv_world_new();
    lilv_world_load_all (world);
    Urids urids;

    std::vector<std::unique_ptr<Instance>> instances;
    for (const auto& peer : peers)
    {
        auto* uri = lilv_new_uri (world, peer.uri.c_str());
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        // A plug-in that is not installed keeps a null entry, so that index i means the same
        // plug-in in peers, instances and nsPerFrame.
        instances.push_back (plugin != nullptr ? std::make_unique<Instance> (world, plugin, peer, urids) : nullptr);
        if (instances.back() == nullptr || ! instances.back()->loaded())
            std::fprintf (stderr, "not measured: %s (%s is not installed or did not load)\n", peer.label.c_str(),
                          peer.uri.c_str());
    }

    std::vector<std::vector<double>> nsPerFrame (instances.size());
    for (auto& instance : instances) // one round to warm up, not counted
        if (instance != nullptr && instance->loaded())
            instance->run (left, right);
    // Taking the plug-ins in turn within a round spreads a slow change in the machine's speed over
    // all of them. A run of 1 ms over 95744 frames counts as 10.4 ns per frame.
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < instances.size(); ++i)
            if (instances[i] != nullptr && instances[i]->loaded())
                nsPerFrame[i].push_back (instances[i]->run (left, right) * 1.0e9 / (double) frames);

    std::printf ("%d rounds of %.1f s of stereo noise at -12 dBFS RMS, 48 kHz, blocks of %u, FTZ on\n", rounds,
                 (double) frames / sampleRate, blockSize);
    std::printf ("%-62s %14s %14s\n", "plug-in", "ns/frame", "reduction");
    for (size_t i = 0; i < instances.size(); ++i)
    {
        // Empty for a plug-in that did not load, and for all of them when the rounds argument is 0
        // or not a number. median() and the use of the instance below need this check.
        if (nsPerFrame[i].empty())
            continue;
        const auto& peer = peers[i];
        // The reduction is the port's value after the last block of the last round, not an
        // average.
        const auto reduction =
            peer.reductionPort.empty()
                ? std::string ("-")
                : std::to_string (instances[i]->controlOutput (peer.reductionPort)) + " " + peer.reductionUnit;
        std::printf ("%-62s %14.1f %14s\n", peer.label.c_str(), median (nsPerFrame[i]), reduction.c_str());
    }

    // The instances must go before the world that their plug-ins came from.
    instances.clear();
    lilv_world_free (world);
}
