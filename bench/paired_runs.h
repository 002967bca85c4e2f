// A benchmark as a pair: the installer's side and its peer doing the same
// work from the same state, run in turn A B A B so that the machine's load
// and the file system's state fall on both alike; each side's median,
// fastest and slowest run, the ratio of each round (A over B) as a median
// with its range, and each side's peak memory. Before every run (not
// timed) the side prepares its input and the file system is flushed, so
// that no run pays for the dirty data of the one before. Where the
// installer flushes its own writes before it is done, the peer is given
// the same durability by a `sync -f` on the same drive within its timed
// run (--sync-peer).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/child_measure.h"

struct Measured {
    double seconds = 0;
    long peak_kb = 0;  // the largest resident set of any one of its processes
    bool ok = true;
};

// One side of a pair: its name, what is made ready before each run (not
// timed) and the run itself.
struct Side {
    std::string label;
    std::function<void()> prepare;
    std::function<Measured()> run;
};

struct PairOutcome {
    std::vector<Measured> a, b;
    bool ok = true;
};

// The options every paired benchmark takes: --rounds N, --sync-peer.
struct PairOptions {
    int rounds = 5;
    bool sync_peer = false;
};

// Takes the common options out of argv (what is left stays in order).
inline PairOptions pair_options(int* argc, char** argv, int default_rounds) {
    // The installations a benchmark makes keep their receipts' host copies
    // in a folder of its own, never in the machine's state folder.
    if (std::getenv("ZELVO_STATE_DIR") == nullptr) {
        static char state[] = "/tmp/zel-bench-state-XXXXXX";
        if (mkdtemp(state) != nullptr) {
            setenv("ZELVO_STATE_DIR", state, 1);
            std::atexit([] { std::filesystem::remove_all(state); });
        }
    }
    PairOptions o;
    o.rounds = default_rounds;
    int out = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < *argc)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--sync-peer") == 0)
            o.sync_peer = true;
        else
            argv[out++] = argv[i];
    }
    *argc = out;
    return o;
}

// Runs programs one after another (each a full path or a name on PATH),
// all with `dir` as their directory (empty: this one): their time added,
// their largest peak, whether all ended with status 0.
inline Measured run_programs(const std::vector<std::vector<std::string>>& programs, const std::string& dir = "") {
    Measured m;
    for (const std::vector<std::string>& argv : programs) {
        ChildMeasure c = measure_program(argv, dir);
        m.seconds += c.seconds;
        m.peak_kb = std::max(m.peak_kb, c.peak_kb);
        if (c.status != 0) m.ok = false;
    }
    return m;
}

// What the file system holds of `dir`'s drive reaches the disk (not timed).
inline void flush_drive(const std::string& dir) { measure_program({"/bin/sync", "-f", dir}); }

// The peer's run, followed by a `sync -f` of `dir` in its time when the
// installer's side flushes too.
inline std::function<Measured()> peer_run(const PairOptions& o, const std::string& dir,
                                          std::function<Measured()> run) {
    return [o, dir, run] {
        Measured m = run();
        if (o.sync_peer) {
            Measured s = run_programs({{"/bin/sync", "-f", dir}});
            m.seconds += s.seconds;
            m.ok = m.ok && s.ok;
        }
        return m;
    };
}

inline PairOutcome run_pair(int rounds, const Side& a, const Side& b, const std::string& flush_dir) {
    PairOutcome o;
    for (int i = 0; i < rounds; ++i) {
        for (const Side* side : {&a, &b}) {
            if (side->prepare) side->prepare();
            if (!flush_dir.empty()) flush_drive(flush_dir);
            Measured m = side->run();
            (side == &a ? o.a : o.b).push_back(m);
            if (!m.ok) {
                std::fprintf(stderr, "%s: run failed\n", side->label.c_str());
                o.ok = false;
                return o;
            }
        }
    }
    return o;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spread_of(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

// Prints a pair as a table: each side's time and peak memory (median and
// range), and the ratios of the rounds. `items` > 0 adds the cost of one
// item (a file) on each side; `goal` > 0 the ratio aimed at.
inline void report_pair(const std::string& title, const Side& a, const Side& b, const PairOutcome& o, long items = 0,
                        double goal = 0, const char* unit = "s") {
    std::vector<double> ta, tb, ratios, differences, pa, pb, peak_ratios;
    for (std::size_t i = 0; i < o.a.size() && i < o.b.size(); ++i) {
        ta.push_back(o.a[i].seconds);
        tb.push_back(o.b[i].seconds);
        ratios.push_back(o.b[i].seconds > 0 ? o.a[i].seconds / o.b[i].seconds : 0);
        differences.push_back(o.a[i].seconds - o.b[i].seconds);
        pa.push_back(static_cast<double>(o.a[i].peak_kb));
        pb.push_back(static_cast<double>(o.b[i].peak_kb));
        peak_ratios.push_back(pb.back() > 0 ? pa.back() / pb.back() : 0);
    }
    Spread sa = spread_of(ta), sb = spread_of(tb), r = spread_of(ratios);
    Spread ma = spread_of(pa), mb = spread_of(pb), mr = spread_of(peak_ratios);
    double scale = std::strcmp(unit, "ms") == 0 ? 1e3 : 1;
    std::printf("%s (%zu rounds, A B A B)\n", title.c_str(), ta.size());
    for (int s = 0; s < 2; ++s) {
        const Side& side = s == 0 ? a : b;
        const Spread& t = s == 0 ? sa : sb;
        const Spread& m = s == 0 ? ma : mb;
        std::printf("  %-30s %9.3f %s [%.3f .. %.3f]   peak %7.0f KB [%.0f .. %.0f]", side.label.c_str(),
                    t.median * scale, unit, t.min * scale, t.max * scale, m.median, m.min, m.max);
        if (items > 0) std::printf("   %8.1f us a file", t.median / static_cast<double>(items) * 1e6);
        std::printf("\n");
    }
    std::printf("  ratio A/B: time %.2f [%.2f .. %.2f]", r.median, r.min, r.max);
    if (goal > 0) std::printf(" (goal <= %.2f)", goal);
    std::printf(", peak memory %.2f [%.2f .. %.2f]\n", mr.median, mr.min, mr.max);
    Spread d = spread_of(differences);
    std::printf("  difference A-B: time %+.1f ms [%+.1f .. %+.1f], peak memory %+.0f KB\n", d.median * 1e3,
                d.min * 1e3, d.max * 1e3, ma.median - mb.median);
}
