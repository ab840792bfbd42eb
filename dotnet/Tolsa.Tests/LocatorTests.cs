using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using Xunit;

namespace Tolsa.Tests;

/// <summary>
/// Finding the library: TOLSA_LIBRARY, then beside the assembly (the folder, then
/// runtimes/&lt;rid&gt;/native), then the system's search; and the message when
/// nothing loads. The order is checked with a loader that records each attempt;
/// the messages with the system's own loader.
/// </summary>
public sealed class LocatorTests : IDisposable
{
    private readonly string _work = Directory.CreateTempSubdirectory("tolsa-locator").FullName;

    public void Dispose() => Directory.Delete(_work, true);

    /// <summary>Loads only the paths it is given; records every attempt.</summary>
    private sealed class Recording : ILoader
    {
        private readonly HashSet<string> _loadable;
        internal readonly List<string> Attempts = new();

        internal Recording(params string[] loadable) => _loadable = new HashSet<string>(loadable);

        public IntPtr Load(string pathOrName, out string error)
        {
            Attempts.Add(pathOrName);
            error = _loadable.Contains(pathOrName) ? "" : $"cannot load {pathOrName}";
            return _loadable.Contains(pathOrName) ? (IntPtr)Attempts.Count : IntPtr.Zero;
        }
    }

    private LibraryLocator Locator(ILoader loader, string? variable, bool windows = false, string? systemName = null) =>
        new(loader, name => name == "TOLSA_LIBRARY" ? variable : null, _work, windows, "x64", systemName);

    private string File(params string[] parts)
    {
        string path = Path.Combine(new[] { _work }.Concat(parts).ToArray());
        Directory.CreateDirectory(Path.GetDirectoryName(path)!);
        System.IO.File.WriteAllText(path, "");
        return path;
    }

    [Fact]
    public void TheVariableComesFirst()
    {
        string chosen = File("env", "libtolsa64.so.4");
        File("libtolsa64.so");
        var loader = new Recording(chosen, Path.Combine(_work, "libtolsa64.so"), "libtolsa64.so.4");
        Assert.Equal(chosen, Locator(loader, chosen).Find().Path);
        Assert.Equal(new[] { chosen }, loader.Attempts);
    }

    [Fact]
    public void BesideTheAssemblyComesBeforeTheSystemInTheFolderThenUnderRuntimes()
    {
        string beside = File("libtolsa64.so");
        string native = File("runtimes", "linux-x64", "native", "libtolsa64.so");
        Assert.Equal(beside, Locator(new Recording(beside, native, "libtolsa64.so.4"), null).Find().Path);
        System.IO.File.Delete(beside);
        var loader = new Recording(native, "libtolsa64.so.4");
        Assert.Equal(native, Locator(loader, null).Find().Path);
        Assert.Equal(new[] { native }, loader.Attempts);  // a missing file is not handed to the loader
    }

    [Fact]
    public void TheSystemComesLastByItsSoname()
    {
        var loader = new Recording("libtolsa64.so.4");
        Assert.Equal("libtolsa64.so.4", Locator(loader, null).Find().Path);
        Assert.Equal(new[] { "libtolsa64.so.4" }, loader.Attempts);
    }

    [Theory]
    [InlineData("relative/libtolsa64.so.4", "TOLSA_LIBRARY=relative/libtolsa64.so.4: not a full path")]
    [InlineData("", "TOLSA_LIBRARY: not set")]
    [InlineData(null, "TOLSA_LIBRARY: not set")]
    public void ABadVariableFallsThroughAndIsListed(string? variable, string listed)
    {
        string native = File("runtimes", "linux-x64", "native", "libtolsa64.so");
        Assert.Equal(native, Locator(new Recording(native), variable).Find().Path);
        var error = Assert.Throws<TolsaLibraryNotFoundException>(() => Locator(new Recording(), variable).Find());
        Assert.Equal(listed, error.Tried[0]);
    }

    [Fact]
    public void NothingFoundListsEveryPlaceAndWhyWithTheSystemsOwnReasons()
    {
        string broken = File("runtimes", "linux-x64", "native", "libtolsa64.so");  // empty: no ELF file
        string missing = Path.Combine(_work, "nowhere", "libtolsa64.so.4");
        // The system's search by another name: this process has the library loaded, and
        // the dynamic loader would hand it back by its soname.
        var error = Assert.Throws<TolsaLibraryNotFoundException>(() => Locator(Loader.System, missing, systemName: "libtolsa64-absent.so.4").Find());
        Assert.Equal(4, error.Tried.Count);
        Assert.Equal($"TOLSA_LIBRARY={missing}: {missing}: cannot open shared object file: No such file or directory", error.Tried[0]);
        Assert.Equal($"{Path.Combine(_work, "libtolsa64.so")}: no such file", error.Tried[1]);
        Assert.Equal($"{broken}: {broken}: file too short", error.Tried[2]);
        Assert.Equal("the system's libtolsa64-absent.so.4: libtolsa64-absent.so.4: cannot open shared object file: No such file or directory", error.Tried[3]);
        Assert.StartsWith("tolsa: cannot load the tolsa library; tried, in this order:", error.Message);
        Assert.All(error.Tried, line => Assert.Contains(line, error.Message));
        Assert.IsAssignableFrom<DllNotFoundException>(error);
    }

    [Fact]
    public void TheVariablesLibraryLoadsThroughTheSystemsLoader()
    {
        // A link to the library already loaded: the same module, so no second start-up.
        string link = Path.Combine(_work, "libtolsa64.so.4");
        System.IO.File.CreateSymbolicLink(link, Path.GetFullPath(Area.LibraryPath));
        (IntPtr handle, string path) = Locator(Loader.System, link).Find();
        Assert.Equal(link, path);
        Assert.Equal(System.Runtime.InteropServices.NativeLibrary.Load(Area.LibraryPath), handle);
    }

    [Fact]
    public void WindowsLooksForTheDllUnderItsOwnRuntimeIdentifier()
    {
        string native = File("runtimes", "win-x64", "native", "tolsa64.dll");
        var loader = new Recording(native);
        Assert.Equal(native, Locator(loader, null, windows: true).Find().Path);
        var error = Assert.Throws<TolsaLibraryNotFoundException>(() => Locator(new Recording(), null, windows: true).Find());
        Assert.Equal($"{Path.Combine(_work, "tolsa64.dll")}: no such file", error.Tried[1]);
        Assert.Equal("the system's tolsa64.dll: cannot load tolsa64.dll", error.Tried[3]);
    }
}
