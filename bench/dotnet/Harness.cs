// The benchmark harness for .NET: the same rules as bench/harness/Harness.h and
// bench/harness.py. A (the package) and B (its floor) run in alternating blocks in
// one run, over the same data; each round gives one ratio A/B, and the verdict
// rests on the p10..p90 band of those ratios:
//   met       the whole band is on the right side of the goal,
//   NOT MET   the whole band is on the wrong side,
//   unstable  the band straddles the goal (the spread is printed).
// A block runs `iterations` operations and returns the nanoseconds they took;
// Timed() wraps a loop body with this thread's CPU clock. The JSON file (--json)
// has the shape the other harnesses write, for bench/report.py.
using System.Globalization;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.Json;

namespace Tolsa.Bench;

public delegate double Block(long iterations);

public sealed record Goal(string Kind, double Bound)
{
    public static Goal AtMost(double bound) => new("at_most", bound);
    public static Goal AtLeast(double bound) => new("at_least", bound);
    public override string ToString() => (Kind == "at_most" ? "<= " : ">= ") + Bound.ToString("g", CultureInfo.InvariantCulture);
}

public sealed class Harness
{
    private readonly string _program;
    private readonly string? _json;
    private readonly string _filter = "";
    private readonly int _rounds = 21;
    private readonly double _blockMs = 5;
    private readonly List<Dictionary<string, object?>> _rows = new();
    private bool _failed;

    public bool Quick { get; }
    public bool Done { get; }
    public int ExitCode { get; }

    public Harness(string program, string[] args)
    {
        _program = program;
        for (int i = 0; i < args.Length; ++i)
        {
            string arg = args[i];
            bool hasValue = i + 1 < args.Length;
            if (arg == "--json" && hasValue) _json = args[++i];
            else if (arg == "--filter" && hasValue) _filter = args[++i];
            else if (arg == "--quick") Quick = true;
            else if (arg == "--rounds" && hasValue && int.TryParse(args[++i], out int rounds) && rounds >= 1) _rounds = rounds;
            else if (arg == "--block-ms" && hasValue && double.TryParse(args[++i], NumberStyles.Float, CultureInfo.InvariantCulture, out double ms) && ms > 0) _blockMs = ms;
            else
            {
                bool help = arg is "--help" or "-h";
                (help ? Console.Out : Console.Error).WriteLine(
                    $"usage: {program} [--json FILE] [--rounds N] [--block-ms MS] [--quick] [--filter TEXT]\n" +
                    "Runs each package side and its floor in alternating blocks and judges the median, p10 and p90\n" +
                    "of the per-round ratios against the goal. Exit status: 0 done, 1 a side failed or the JSON\n" +
                    "file could not be written, 2 a bad argument.");
                Done = true;
                ExitCode = help ? 0 : 2;
                return;
            }
        }
        if (Quick)
        {
            _rounds = 3;
            _blockMs = 0.2;
        }
    }

    [DllImport("libc", EntryPoint = "clock_gettime")]
    private static extern unsafe int ClockGetTime(int clock, long* timespec);

    /// <summary>Nanoseconds of CPU time of the calling thread.</summary>
    public static unsafe long ThreadCpuNanoseconds()
    {
        long* time = stackalloc long[2];
        ClockGetTime(3, time);  // CLOCK_THREAD_CPUTIME_ID
        return time[0] * 1_000_000_000 + time[1];
    }

    /// <summary>A block that times body(iterations) on this thread's CPU clock.</summary>
    public static Block Timed(Action<long> body) => iterations =>
    {
        long start = ThreadCpuNanoseconds();
        body(iterations);
        return ThreadCpuNanoseconds() - start;
    };

    /// <summary>Linear between ranks, as the other harnesses do.</summary>
    public static double Percentile(IReadOnlyList<double> values, double fraction)
    {
        if (values.Count == 0)
            return double.NaN;
        double[] ordered = values.OrderBy(v => v).ToArray();
        double rank = fraction * (ordered.Length - 1);
        int low = (int)Math.Floor(rank);
        int high = Math.Min(low + 1, ordered.Length - 1);
        return ordered[low] + (ordered[high] - ordered[low]) * (rank - low);
    }

    public static string Verdict(Goal? goal, double p10, double p90)
    {
        if (goal is null)
            return "-";
        if (goal.Kind == "at_most")
            return p90 <= goal.Bound ? "met" : p10 > goal.Bound ? "NOT MET" : "unstable";
        return p10 >= goal.Bound ? "met" : p90 < goal.Bound ? "NOT MET" : "unstable";
    }

    /// <summary>Grows the iterations until one block lasts blockNs, confirmed by a second block.</summary>
    private static long Calibrate(Block block, double blockNs)
    {
        if (block(1) < 0)  // warm: first calls, page faults
            return 0;
        long iterations = 1;
        while (true)
        {
            double total = block(iterations);
            if (total < 0)
                return 0;
            if (total >= blockNs)
            {
                total = block(iterations);
                if (total < 0)
                    return 0;
                if (total >= blockNs / 2)
                    return iterations;
            }
            if (iterations >= 1L << 40)
                return iterations;
            double grow = total > 0 ? blockNs / total : 16;
            iterations = (long)(iterations * Math.Min(Math.Max(grow * 1.2, 2.0), 16.0));
        }
    }

    public void Compare(string target, (string Name, Block Run) a, (string Name, Block Run) b, Goal? goal, string note = "")
    {
        if (_filter.Length > 0 && !target.Contains(_filter, StringComparison.Ordinal))
            return;
        double blockNs = _blockMs * 1e6;
        long iterA = Calibrate(a.Run, blockNs), iterB = Calibrate(b.Run, blockNs);
        var perA = new List<double>();
        var perB = new List<double>();
        var ratios = new List<double>();
        bool failed = iterA == 0 || iterB == 0;
        for (int round = 0; round < _rounds && !failed; ++round)
        {
            double gotA = 0, gotB = 0;
            // A B, then B A: neither side always runs right after the other.
            if (round % 2 == 0)
            {
                gotA = a.Run(iterA) / iterA;
                gotB = b.Run(iterB) / iterB;
            }
            else
            {
                gotB = b.Run(iterB) / iterB;
                gotA = a.Run(iterA) / iterA;
            }
            if (gotA < 0 || gotB <= 0)
            {
                failed = true;
                break;
            }
            perA.Add(gotA);
            perB.Add(gotB);
            ratios.Add(gotA / gotB);
        }
        double median = Percentile(ratios, 0.5), p10 = Percentile(ratios, 0.1), p90 = Percentile(ratios, 0.9);
        string verdict = failed ? "failed" : Verdict(Quick ? null : goal, p10, p90);
        _failed |= failed;
        _rows.Add(new Dictionary<string, object?>
        {
            ["target"] = target, ["kind"] = "ratio",
            ["a"] = new Dictionary<string, object?> { ["name"] = a.Name, ["median"] = Finite(Percentile(perA, 0.5)), ["iterations"] = iterA },
            ["b"] = new Dictionary<string, object?> { ["name"] = b.Name, ["median"] = Finite(Percentile(perB, 0.5)), ["iterations"] = iterB },
            ["unit"] = "ns",
            ["ratio"] = new Dictionary<string, object?> { ["median"] = Finite(median), ["p10"] = Finite(p10), ["p90"] = Finite(p90) },
            ["goal"] = goal is null ? null : new Dictionary<string, object?> { [goal.Kind] = goal.Bound },
            ["verdict"] = verdict, ["rounds"] = ratios.Count, ["placement"] = "", ["note"] = note,
            ["ratios"] = ratios.Select(r => Finite(r)).ToList(),
        });
        Console.WriteLine($"{target,-52} {verdict}");
        Console.WriteLine(string.Create(CultureInfo.InvariantCulture, $"    {a.Name,-36} {Percentile(perA, 0.5),12:F1} ns"));
        Console.WriteLine(string.Create(CultureInfo.InvariantCulture, $"    {b.Name,-36} {Percentile(perB, 0.5),12:F1} ns"));
        Console.WriteLine(string.Create(CultureInfo.InvariantCulture,
            $"    ratio {median:G3}  [p10 {p10:G3}, p90 {p90:G3}]  goal {(goal is null ? "none" : goal.ToString())}  rounds {ratios.Count}"));
        if (note.Length > 0)
            Console.WriteLine($"    ({note})");
    }

    private static double? Finite(double value) => double.IsFinite(value) ? value : null;

    /// <summary>Writes the JSON file; 0, or 1 when a side failed or the file could not be written.</summary>
    public int Finish()
    {
        if (_json != null)
        {
            var document = new Dictionary<string, object?>
            {
                ["program"] = _program, ["cpu_model"] = CpuModel(), ["load_average"] = LoadAverage(), ["quick"] = Quick, ["targets"] = _rows,
            };
            try
            {
                File.WriteAllText(_json, JsonSerializer.Serialize(document, new JsonSerializerOptions { WriteIndented = true }), new UTF8Encoding(false));
            }
            catch (Exception error) when (error is IOException or UnauthorizedAccessException)
            {
                Console.Error.WriteLine($"{_program}: cannot write {_json}: {error.Message}");
                return 1;
            }
        }
        return _failed ? 1 : 0;
    }

    private static string CpuModel() =>
        File.ReadLines("/proc/cpuinfo").FirstOrDefault(l => l.StartsWith("model name", StringComparison.Ordinal))?.Split(':', 2)[1].Trim() ?? "unknown";

    private static double[] LoadAverage() =>
        File.ReadAllText("/proc/loadavg").Split(' ').Take(3).Select(v => double.Parse(v, CultureInfo.InvariantCulture)).ToArray();
}
