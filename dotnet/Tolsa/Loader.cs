using System;
using System.ComponentModel;
using System.Linq;
using System.Runtime.InteropServices;

namespace Tolsa
{
    /// <summary>Loads a native library by full path or by name; the seam the lookup is tested through.</summary>
    internal interface ILoader
    {
        /// <summary>The module's handle, or <see cref="IntPtr.Zero"/> with the system's reason in <paramref name="error"/>.</summary>
        IntPtr Load(string pathOrName, out string error);
    }

    /// <summary>The operating system's loader: NativeLibrary on net8.0, dlopen or LoadLibraryW on netstandard2.0.</summary>
    internal sealed unsafe class Loader : ILoader
    {
        internal static readonly Loader System = new Loader();

        public IntPtr Load(string pathOrName, out string error)
        {
            error = string.Empty;
#if NET
            try
            {
                return NativeLibrary.Load(pathOrName);
            }
            catch (Exception failure) when (failure is DllNotFoundException or BadImageFormatException)
            {
                error = Reason(failure.Message);
                return IntPtr.Zero;
            }
#else
            if (OnWindows)
            {
                IntPtr module = Kernel32.LoadLibraryW(pathOrName);
                if (module == IntPtr.Zero)
                    error = new Win32Exception(Marshal.GetLastWin32Error()).Message;
                return module;
            }
            Dl.LastError();  // binds dlerror now: binding it after a failed dlopen would clear the reason
            IntPtr handle = Dl.Open(pathOrName);
            if (handle == IntPtr.Zero)
                error = Dl.LastError();
            return handle;
#endif
        }

#if NET
        // The runtime's message ends with the system's own reason (dlerror's text on
        // Linux) after lines of general advice: the reason alone, one line.
        private static string Reason(string message) =>
            message.Split(new[] { '\r', '\n' }, StringSplitOptions.RemoveEmptyEntries).Select(l => l.Trim())
                .LastOrDefault(l => l.Length > 0) ?? message;
#endif

        internal static bool OnWindows => RuntimeInformation.IsOSPlatform(OSPlatform.Windows);

#if !NET
        /// <summary>The address of an export of a loaded module.</summary>
        internal static IntPtr Export(IntPtr module, string name)
        {
            IntPtr address = OnWindows ? Kernel32.GetProcAddress(module, name) : Dl.Symbol(module, name);
            if (address == IntPtr.Zero)
                throw new EntryPointNotFoundException($"tolsa: the loaded library has no export {name}");
            return address;
        }

        private static class Kernel32
        {
            [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true, ExactSpelling = true)]
            internal static extern IntPtr LoadLibraryW(string path);

            [DllImport("kernel32.dll", CharSet = CharSet.Ansi, ExactSpelling = true, BestFitMapping = false)]
            internal static extern IntPtr GetProcAddress(IntPtr module, string name);
        }

        /// <summary>dlopen and friends: in libdl.so.2 before glibc 2.34, in libc.so.6 (and a libdl stub) since.</summary>
        private static class Dl
        {
            private const int Now = 2;
            private static bool s_libc;

            internal static IntPtr Open(string path) => Call(() => LibDl.dlopen(path, Now), () => LibC.dlopen(path, Now));
            internal static IntPtr Symbol(IntPtr handle, string name) =>
                Call(() => LibDl.dlsym(handle, name), () => LibC.dlsym(handle, name));
            internal static string LastError() =>
                Marshal.PtrToStringAnsi(Call(() => LibDl.dlerror(), () => LibC.dlerror())) ?? "unknown error";

            private static IntPtr Call(Func<IntPtr> dl, Func<IntPtr> libc)
            {
                if (!s_libc)
                {
                    try
                    {
                        return dl();
                    }
                    catch (DllNotFoundException)
                    {
                        s_libc = true;
                    }
                }
                return libc();
            }
        }

        private static class LibDl
        {
            [DllImport("libdl.so.2", BestFitMapping = false)] internal static extern IntPtr dlopen(string path, int flags);
            [DllImport("libdl.so.2", BestFitMapping = false)] internal static extern IntPtr dlsym(IntPtr handle, string name);
            [DllImport("libdl.so.2")] internal static extern IntPtr dlerror();
        }

        private static class LibC
        {
            [DllImport("libc.so.6", BestFitMapping = false)] internal static extern IntPtr dlopen(string path, int flags);
            [DllImport("libc.so.6", BestFitMapping = false)] internal static extern IntPtr dlsym(IntPtr handle, string name);
            [DllImport("libc.so.6")] internal static extern IntPtr dlerror();
        }
#endif
    }
}
