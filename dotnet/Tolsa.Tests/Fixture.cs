using System;
using System.IO;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Xunit;

// One area for the whole run: the tests share it, so they run one at a time.
[assembly: CollectionBehavior(DisableTestParallelization = true)]

namespace Tolsa.Tests;

/// <summary>
/// The definition files the tests declare, written to the private /kestor before
/// anything loads the library (its start-up reads them). The tests run only inside
/// scripts/isolated.sh; TOLSA_LIBRARY chooses the library (default build/native).
/// </summary>
internal static class Fixture
{
    internal static readonly string Root = FindRoot();
    internal static readonly bool Isolated = Environment.GetEnvironmentVariable("TOLSA_ISOLATED") == "1";

    // One variable of each letter the library knows, another letter (size 0), a
    // scratch record whose letter and size the tests set, the producer's three,
    // and a name declared twice.
    internal const string Iorsh = "Counter=L\nLevel=D\nStatus=$\nByte=B\nHalf=H\nOctet=O\nMode=M\nWord=W\nRaw=X\nScratch=Q\n";
    internal const string Memsh = "[Settings]\nCounter=L\nLabel=$\nSetpoint=D\nTwice=B\nTwice=B\n";
    internal const string Scratch = "IORSH_Scratch";

    [ModuleInitializer]
    internal static void Declare()
    {
        if (!Isolated)
            return;  // AreaTest refuses every test
        foreach (string stale in new[] { "/dev/shm/tolsavariables", "/dev/shm/tolsavariables.guard", "/kestor/tolsa_log.txt" })
            File.Delete(stale);
        File.WriteAllText("/kestor/iorsh.mem", Iorsh);
        File.WriteAllText("/kestor/memsh.mem", Memsh);
        if (string.IsNullOrEmpty(Environment.GetEnvironmentVariable("TOLSA_LIBRARY")))
            Environment.SetEnvironmentVariable("TOLSA_LIBRARY", Path.Combine(Root, "build/native/lib/libtolsa64.so.4"));
        NativeLibrary.SetDllImportResolver(typeof(Fixture).Assembly,
            (name, _, _) => name == Native.Library ? NativeLibrary.Load(Area.LibraryPath) : IntPtr.Zero);
    }

    private static string FindRoot([CallerFilePath] string source = "") =>
        Path.GetFullPath(Path.Combine(Path.GetDirectoryName(source)!, "../.."));
}

/// <summary>Every test class that touches the area derives from this: it refuses to run outside the private namespace.</summary>
public abstract class AreaTest
{
    protected AreaTest()
    {
        if (!Fixture.Isolated)
            throw new InvalidOperationException("the .NET tests run through scripts/isolated.sh only (they write /kestor)");
    }
}
