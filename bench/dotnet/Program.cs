// The Tolsa package per call against a raw DllImport call of the same export:
// Area.Get and Area.Set by name and by index for L, D and $ (goal: at most 1.5x),
// and a read through Area.View against a raw pointer read (goal: at most 2x).
// A raw side is what a user writes by hand: the export called with a prepared
// NUL-terminated name and buffer, the value read from it (for $, the text decoded
// or encoded as UTF-8). Area.GetInt32 / GetDouble / GetString are shown beside Get.
//
// Runs inside scripts/isolated.sh: it declares 1,000 variables in /kestor/ before
// it loads the library (TOLSA_LIBRARY, default build/native). Options are the
// harness's: --json FILE --rounds N --block-ms MS --quick --filter TEXT.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using Tolsa;
using Tolsa.Bench;

return Bench.Run(args);

internal static unsafe class Bench
{
    [DllImport("tolsa64")] private static extern byte* TolsaGetPointer();
    [DllImport("tolsa64")] private static extern int TolsaReadVarName(byte* name, void* destination);
    [DllImport("tolsa64")] private static extern int TolsaWriteVarName(byte* name, void* source);
    [DllImport("tolsa64")] private static extern int TolsaReadVar(int index, void* destination);
    [DllImport("tolsa64")] private static extern int TolsaWriteVar(int index, void* source);

    private const int Fillers = 997;
    private static int s_sink;
    private static object? s_kept;

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void Keep(object? value) => s_kept = value;

    private static void Declare()
    {
        var lines = new List<string> { "Speed=L", "Level=D", "Label=$" };
        lines.AddRange(Enumerable.Range(0, Fillers).Select(i => $"Filler{i:D4}={"LD$B"[i % 4]}"));
        File.WriteAllText("/kestor/iorsh.mem", string.Join("\n", lines) + "\n");
        File.WriteAllText("/kestor/memsh.mem", "");
    }

    internal static int Run(string[] args)
    {
        var bench = new Harness("tolsa_bench_dotnet", args);
        if (bench.Done)
            return bench.ExitCode;
        if (Environment.GetEnvironmentVariable("TOLSA_ISOLATED") != "1")
        {
            Console.Error.WriteLine("tolsa_bench_dotnet: run through scripts/isolated.sh (it writes /kestor)");
            return 2;
        }
        Declare();
        if (string.IsNullOrEmpty(Environment.GetEnvironmentVariable("TOLSA_LIBRARY")))
        {
            string root = Path.GetFullPath(Path.Combine(AppContext.BaseDirectory, "../../../../../.."));
            Environment.SetEnvironmentVariable("TOLSA_LIBRARY", Path.Combine(root, "build/native/lib/libtolsa64.so.4"));
        }
        // The raw calls go to the module the package loaded: the same library, no second start-up.
        NativeLibrary.SetDllImportResolver(typeof(Bench).Assembly, (_, _, _) => NativeLibrary.Load(Area.LibraryPath));

        const string text = "conveyor 3 running";
        Area.Set("IORSH_Speed", 123456);
        Area.Set("IORSH_Level", 2.5);
        Area.Set("IORSH_Label", text);
        byte* speed = Key("IORSH_Speed"), level = Key("IORSH_Level"), label = Key("IORSH_Label");
        int speedAt = Area.Names.ToList().IndexOf("IORSH_Speed"), levelAt = speedAt + 1, labelAt = speedAt + 2;
        Goal within = Goal.AtMost(1.5);

        // ---- L ----
        Pair(bench, "Area.Get L by name <= 1.5x raw TolsaReadVarName", within,
             ("Area.Get", n => { for (long i = 0; i < n; ++i) Keep(Area.Get("IORSH_Speed")); }),
             ("raw TolsaReadVarName + box", n => { int v; for (long i = 0; i < n; ++i) { TolsaReadVarName(speed, &v); Keep(v); } }));
        Pair(bench, "Area.GetInt32 L by name <= 1.5x raw TolsaReadVarName", within,
             ("Area.GetInt32", n => { for (long i = 0; i < n; ++i) s_sink += Area.GetInt32("IORSH_Speed"); }),
             ("raw TolsaReadVarName", n => { int v; for (long i = 0; i < n; ++i) { TolsaReadVarName(speed, &v); s_sink += v; } }));
        Pair(bench, "Area.Get L by index <= 1.5x raw TolsaReadVar", within,
             ("Area.Get", n => { for (long i = 0; i < n; ++i) Keep(Area.Get(speedAt)); }),
             ("raw TolsaReadVar + box", n => { int v; for (long i = 0; i < n; ++i) { TolsaReadVar(speedAt, &v); Keep(v); } }));
        Pair(bench, "Area.Set L by name <= 1.5x raw TolsaWriteVarName", within,
             ("Area.Set", n => { for (long i = 0; i < n; ++i) Area.Set("IORSH_Speed", 123456); }),
             ("raw TolsaWriteVarName", n => { int v = 123456; for (long i = 0; i < n; ++i) TolsaWriteVarName(speed, &v); }));
        Pair(bench, "Area.Set L by index <= 1.5x raw TolsaWriteVar", within,
             ("Area.Set", n => { for (long i = 0; i < n; ++i) Area.Set(speedAt, 123456); }),
             ("raw TolsaWriteVar", n => { int v = 123456; for (long i = 0; i < n; ++i) TolsaWriteVar(speedAt, &v); }));

        // ---- D ----
        Pair(bench, "Area.Get D by name <= 1.5x raw TolsaReadVarName", within,
             ("Area.Get", n => { for (long i = 0; i < n; ++i) Keep(Area.Get("IORSH_Level")); }),
             ("raw TolsaReadVarName + box", n => { double v; for (long i = 0; i < n; ++i) { TolsaReadVarName(level, &v); Keep(v); } }));
        Pair(bench, "Area.GetDouble D by name <= 1.5x raw TolsaReadVarName", within,
             ("Area.GetDouble", n => { double s = 0; for (long i = 0; i < n; ++i) s += Area.GetDouble("IORSH_Level"); s_sink += (int)s; }),
             ("raw TolsaReadVarName", n => { double v, s = 0; for (long i = 0; i < n; ++i) { TolsaReadVarName(level, &v); s += v; } s_sink += (int)s; }));
        Pair(bench, "Area.Get D by index <= 1.5x raw TolsaReadVar", within,
             ("Area.Get", n => { for (long i = 0; i < n; ++i) Keep(Area.Get(levelAt)); }),
             ("raw TolsaReadVar + box", n => { double v; for (long i = 0; i < n; ++i) { TolsaReadVar(levelAt, &v); Keep(v); } }));
        Pair(bench, "Area.Set D by name <= 1.5x raw TolsaWriteVarName", within,
             ("Area.Set", n => { for (long i = 0; i < n; ++i) Area.Set("IORSH_Level", 2.5); }),
             ("raw TolsaWriteVarName", n => { double v = 2.5; for (long i = 0; i < n; ++i) TolsaWriteVarName(level, &v); }));
        Pair(bench, "Area.Set D by index <= 1.5x raw TolsaWriteVar", within,
             ("Area.Set", n => { for (long i = 0; i < n; ++i) Area.Set(levelAt, 2.5); }),
             ("raw TolsaWriteVar", n => { double v = 2.5; for (long i = 0; i < n; ++i) TolsaWriteVar(levelAt, &v); }));

        // ---- $ ----
        Pair(bench, "Area.Get $ by name <= 1.5x raw TolsaReadVarName", within,
             ("Area.Get", n => { for (long i = 0; i < n; ++i) Keep(Area.Get("IORSH_Label")); }),
             ("raw TolsaReadVarName + UTF-8", n => { byte* b = stackalloc byte[64]; for (long i = 0; i < n; ++i) { TolsaReadVarName(label, b); Keep(Decoded(b)); } }));
        Pair(bench, "Area.GetString $ by name <= 1.5x raw TolsaReadVarName", within,
             ("Area.GetString", n => { for (long i = 0; i < n; ++i) Keep(Area.GetString("IORSH_Label")); }),
             ("raw TolsaReadVarName + UTF-8", n => { byte* b = stackalloc byte[64]; for (long i = 0; i < n; ++i) { TolsaReadVarName(label, b); Keep(Decoded(b)); } }));
        Pair(bench, "Area.Get $ by index <= 1.5x raw TolsaReadVar", within,
             ("Area.Get", n => { for (long i = 0; i < n; ++i) Keep(Area.Get(labelAt)); }),
             ("raw TolsaReadVar + UTF-8", n => { byte* b = stackalloc byte[64]; for (long i = 0; i < n; ++i) { TolsaReadVar(labelAt, b); Keep(Decoded(b)); } }));
        Pair(bench, "Area.Set $ by name <= 1.5x raw TolsaWriteVarName", within,
             ("Area.Set", n => { for (long i = 0; i < n; ++i) Area.Set("IORSH_Label", text); }),
             ("raw UTF-8 + TolsaWriteVarName", n => { byte* b = stackalloc byte[64]; for (long i = 0; i < n; ++i) { Encoded(text, b); TolsaWriteVarName(label, b); } }));
        Pair(bench, "Area.Set $ by index <= 1.5x raw TolsaWriteVar", within,
             ("Area.Set", n => { for (long i = 0; i < n; ++i) Area.Set(labelAt, text); }),
             ("raw UTF-8 + TolsaWriteVar", n => { byte* b = stackalloc byte[64]; for (long i = 0; i < n; ++i) { Encoded(text, b); TolsaWriteVar(labelAt, b); } }));

        // ---- The view: every record's first 4 value bytes, in turn ----
        byte* area = TolsaGetPointer();
        int count = Area.Count;
        Pair(bench, "Area.View read <= 2x raw pointer read", Goal.AtMost(2.0),
             ("View[i].ValueAs<int>()", n =>
             {
                 AreaView view = Area.View;
                 int sum = 0, j = 0;
                 for (long i = 0; i < n; ++i) { sum += view[j].ValueAs<int>(); if (++j == count) j = 0; }
                 s_sink += sum;
             }),
             ("*(int*)(base + i * 328 + 264)", n =>
             {
                 int sum = 0, j = 0;
                 for (long i = 0; i < n; ++i) { sum += *(int*)(area + (long)j * 328 + 264); if (++j == count) j = 0; }
                 s_sink += sum;
             }));

        if (Area.GetInt32("IORSH_Speed") != 123456 || Area.GetDouble("IORSH_Level") != 2.5 || Area.GetString("IORSH_Label") != text)
        {
            Console.Error.WriteLine("tolsa_bench_dotnet: the benchmark changed the values it measures");
            return 1;
        }
        return bench.Finish();
    }

    private static void Pair(Harness bench, string target, Goal goal, (string, Action<long>) a, (string, Action<long>) b) =>
        bench.Compare(target, (a.Item1, Harness.Timed(a.Item2)), (b.Item1, Harness.Timed(b.Item2)), goal);

    private static byte* Key(string name)
    {
        byte[] bytes = Encoding.UTF8.GetBytes(name + "\0");
        byte* key = (byte*)NativeMemory.Alloc((nuint)bytes.Length);
        bytes.CopyTo(new Span<byte>(key, bytes.Length));
        return key;
    }

    private static string Decoded(byte* field)
    {
        var text = new ReadOnlySpan<byte>(field, 63);
        int end = text.IndexOf((byte)0);
        return Encoding.UTF8.GetString(end < 0 ? text : text[..end]);
    }

    private static void Encoded(string text, byte* field)
    {
        var span = new Span<byte>(field, 64);
        int length = Encoding.UTF8.GetBytes(text, span);
        span[length] = 0;
    }
}
