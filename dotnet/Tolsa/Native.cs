using System;
using System.Runtime.InteropServices;

namespace Tolsa
{
    /// <summary>
    /// The exports the package calls. On net8.0 they are P/Invokes that the
    /// resolver binds to the library the locator loaded; on netstandard2.0 they are
    /// bound to that same loaded module by address (dlsym / GetProcAddress), so a
    /// second copy of the library can never be loaded behind the one found.
    /// </summary>
    internal static unsafe class Native
    {
        internal const string Library = "tolsa64";

#if NET
        [DllImport(Library, ExactSpelling = true)]
        internal static extern byte* TolsaGetPointer();

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int TolsaGetNumberOfItems();

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int TolsaGetIdentVarName(byte* name);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int TolsaWriteVar(int index, byte* source);

        internal static void Bind(IntPtr library)
        {
            NativeLibrary.SetDllImportResolver(typeof(Native).Assembly,
                (name, _, _) => name == Library ? library : IntPtr.Zero);
        }
#else
        private static delegate* unmanaged[Cdecl]<byte*> s_getPointer;
        private static delegate* unmanaged[Cdecl]<int> s_getNumberOfItems;
        private static delegate* unmanaged[Cdecl]<byte*, int> s_getIdentVarName;
        private static delegate* unmanaged[Cdecl]<int, byte*, int> s_writeVar;

        internal static byte* TolsaGetPointer() => s_getPointer();
        internal static int TolsaGetNumberOfItems() => s_getNumberOfItems();
        internal static int TolsaGetIdentVarName(byte* name) => s_getIdentVarName(name);
        internal static int TolsaWriteVar(int index, byte* source) => s_writeVar(index, source);

        internal static void Bind(IntPtr library)
        {
            s_getPointer = (delegate* unmanaged[Cdecl]<byte*>)Loader.Export(library, "TolsaGetPointer");
            s_getNumberOfItems = (delegate* unmanaged[Cdecl]<int>)Loader.Export(library, "TolsaGetNumberOfItems");
            s_getIdentVarName = (delegate* unmanaged[Cdecl]<byte*, int>)Loader.Export(library, "TolsaGetIdentVarName");
            s_writeVar = (delegate* unmanaged[Cdecl]<int, byte*, int>)Loader.Export(library, "TolsaWriteVar");
        }
#endif
    }
}
