using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Tolsa
{
    /// <summary>
    /// Finds and loads the tolsa library, in this order: TOLSA_LIBRARY (a full path);
    /// beside the assembly, where NuGet puts a package's native assets (the folder
    /// itself for a RID-specific build, runtimes/&lt;rid&gt;/native under it otherwise);
    /// the system's search by name. Loading runs the library's start-up.
    /// </summary>
    internal sealed class LibraryLocator
    {
        internal const string Variable = "TOLSA_LIBRARY";

        private readonly ILoader _loader;
        private readonly Func<string, string?> _environment;
        private readonly string _assemblyDirectory;
        private readonly bool _windows;
        private readonly string _architecture;
        private readonly string? _systemName;

        internal LibraryLocator(ILoader loader, Func<string, string?> environment, string assemblyDirectory, bool windows,
                                string architecture, string? systemName = null)
        {
            _systemName = systemName;
            _loader = loader;
            _environment = environment;
            _assemblyDirectory = assemblyDirectory;
            _windows = windows;
            _architecture = architecture;
        }

        /// <summary>For this process: its environment, the directory of this assembly, its OS and architecture.</summary>
        internal static LibraryLocator ForThisProcess()
        {
            string location = typeof(LibraryLocator).Assembly.Location;  // empty in a single-file app
            string directory = location.Length > 0 ? Path.GetDirectoryName(location)! : AppContext.BaseDirectory;
            return new LibraryLocator(Loader.System, Environment.GetEnvironmentVariable, directory, Loader.OnWindows,
                                      RuntimeInformation.ProcessArchitecture.ToString().ToLowerInvariant());
        }

        /// <summary>The file name of a packaged or bundled library.</summary>
        internal string FileName => _windows ? "tolsa64.dll" : "libtolsa64.so";

        /// <summary>The name the system's search is given: the soname on Linux.</summary>
        internal string SystemName => _systemName ?? (_windows ? "tolsa64.dll" : "libtolsa64.so.4");

        /// <summary>The runtime identifier of NuGet's native asset folder.</summary>
        internal string RuntimeIdentifier => (_windows ? "win-" : "linux-") + _architecture;

        /// <summary>The places beside the assembly, in the order they are tried.</summary>
        internal IEnumerable<string> BesideTheAssembly()
        {
            yield return Path.Combine(_assemblyDirectory, FileName);
            yield return Path.Combine(_assemblyDirectory, "runtimes", RuntimeIdentifier, "native", FileName);
        }

        /// <summary>Loads the first library found and says where it came from.</summary>
        /// <exception cref="TolsaLibraryNotFoundException">No place gave a library; every place is listed with why.</exception>
        internal (IntPtr Handle, string Path) Find()
        {
            var tried = new List<string>();
            string? setting = _environment(Variable);
            if (string.IsNullOrEmpty(setting))
            {
                tried.Add($"{Variable}: not set");
            }
            else if (!Path.IsPathRooted(setting))
            {
                tried.Add($"{Variable}={setting}: not a full path");
            }
            else if (Attempt(setting!, $"{Variable}={setting}", tried) is IntPtr fromVariable)
            {
                return (fromVariable, setting!);
            }

            foreach (string path in BesideTheAssembly())
            {
                if (!File.Exists(path))
                    tried.Add($"{path}: no such file");
                else if (Attempt(path, path, tried) is IntPtr beside)
                    return (beside, path);
            }

            if (Attempt(SystemName, $"the system's {SystemName}", tried) is IntPtr system)
                return (system, SystemName);
            throw new TolsaLibraryNotFoundException(tried);
        }

        private IntPtr? Attempt(string target, string label, List<string> tried)
        {
            IntPtr handle = _loader.Load(target, out string error);
            if (handle != IntPtr.Zero)
                return handle;
            tried.Add($"{label}: {error}");
            return null;
        }
    }
}
