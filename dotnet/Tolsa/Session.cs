using System;
using System.Collections.Concurrent;
using System.Runtime.CompilerServices;
using System.Threading;

namespace Tolsa
{
    /// <summary>
    /// The library once loaded and the area once published, for the whole process.
    /// Start-up runs when the library loads; while it has published nothing, every
    /// call asks again (the library retries start-up on each call). Once published,
    /// the base and the count never change for the process.
    /// </summary>
    internal static unsafe class Session
    {
        private static readonly object s_lock = new object();
        private static string? s_libraryPath;
        private static IntPtr s_base;  // written once, after s_count
        private static int s_count;
        // Full name -> index, for the names the library found.
        private static readonly ConcurrentDictionary<string, int> s_indices = new ConcurrentDictionary<string, int>(StringComparer.Ordinal);

        internal static string LibraryPath
        {
            get
            {
                Load();
                return s_libraryPath!;
            }
        }

        private static void Load()
        {
            if (Volatile.Read(ref s_libraryPath) != null)
                return;
            lock (s_lock)
            {
                if (s_libraryPath != null)
                    return;
                (IntPtr handle, string path) = LibraryLocator.ForThisProcess().Find();
                Native.Bind(handle);
                Volatile.Write(ref s_libraryPath, path);
            }
        }

        /// <summary>Record 0 of this process's view, or null while no area is published; <paramref name="count"/> records.</summary>
        internal static byte* Area(out int count)
        {
            byte* area = (byte*)Volatile.Read(ref s_base);
            if (area == null)
                area = Publish();
            count = s_count;
            return area;
        }

        private static byte* Publish()
        {
            Load();
            lock (s_lock)
            {
                if (s_base == IntPtr.Zero)
                {
                    byte* area = Native.TolsaGetPointer();
                    if (area != null)
                    {
                        s_count = Native.TolsaGetNumberOfItems();
                        Volatile.Write(ref s_base, (IntPtr)area);
                    }
                }
                return (byte*)s_base;
            }
        }

        /// <summary>Variables in this process's view: the library's count, asked while nothing is published.</summary>
        internal static int Count()
        {
            Area(out int count);
            return count;
        }

        /// <summary>The record at <paramref name="index"/>.</summary>
        /// <exception cref="UnknownVariableException">The index is outside the area.</exception>
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal static byte* Record(int index)
        {
            byte* area = Area(out int count);
            if ((uint)index >= (uint)count)
                throw NoIndex(index, count);
            return area + (long)index * VariableRecord.ItemSize;
        }

        internal static UnknownVariableException NoIndex(int index, int count) =>
            new UnknownVariableException(index, $"no variable at index {index} (there are {count})");

        /// <summary>The record named <paramref name="name"/>, found by the library and remembered.</summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        internal static byte* Record(string name)
        {
            if (name is null)
                throw new ArgumentNullException(nameof(name));
            if (!s_indices.TryGetValue(name, out int index))
                index = Find(name);
            return (byte*)s_base + (long)index * VariableRecord.ItemSize;
        }

        /// <summary>The index of <paramref name="name"/>, or -1 without an exception.</summary>
        internal static int TryFind(string name)
        {
            if (s_indices.TryGetValue(name, out int index))
                return index;
            try
            {
                return Find(name);
            }
            catch (UnknownVariableException)
            {
                return -1;
            }
        }

        private static int Find(string name)
        {
            Area(out _);
            // A name the encoding cannot write, or one holding a NUL (the library
            // would see only the part before it), names nothing.
            int length = Text.ByteCount(name);
            if (length < 0)
                throw new UnknownVariableException(name);
            var bytes = new byte[length + 1];
            fixed (byte* buffer = bytes)
            {
                Text.Encode(name, buffer, length);
            }
            if (Array.IndexOf(bytes, (byte)0, 0, length) >= 0)
                throw new UnknownVariableException(name);
            int index;
            fixed (byte* key = bytes)
            {
                index = Native.TolsaGetIdentVarName(key);  // a miss is logged, as for any client
            }
            // The library found it, so an area is published; take its base if not yet taken.
            if (index < 0 || Area(out _) == null)
                throw new UnknownVariableException(name);
            s_indices[name] = index;
            return index;
        }

        /// <summary>Forgets the names found: they were encoded with an encoding no longer in force.</summary>
        internal static void ForgetNames() => s_indices.Clear();
    }
}
