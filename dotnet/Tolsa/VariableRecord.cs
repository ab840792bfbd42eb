using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Tolsa
{
    /// <summary>
    /// One record of the shared area exactly as it lies in memory (TolsaVariableRecord
    /// in tolsa.h, little-endian): the full name, the type letter, the value size and
    /// the 64-byte value field. Reached through <see cref="Area.View"/>, it is the
    /// shared memory itself: every read sees what any process last wrote.
    /// </summary>
    [StructLayout(LayoutKind.Explicit, Size = ItemSize)]
    public unsafe struct VariableRecord
    {
        /// <summary>Bytes of one record: record <c>i</c> starts <c>i * 328</c> bytes after record 0.</summary>
        public const int ItemSize = 328;
        /// <summary>Bytes of the name field (NUL-terminated when the library wrote it).</summary>
        public const int NameSize = 256;
        /// <summary>Where the type letter lies in the record.</summary>
        public const int TypeOffset = 256;
        /// <summary>Where the size field (an int32) lies in the record.</summary>
        public const int SizeOffset = 260;
        /// <summary>Where the value field lies in the record.</summary>
        public const int ValueOffset = 264;
        /// <summary>Bytes of the value field.</summary>
        public const int ValueSize = 64;

        [FieldOffset(0)] private fixed byte name[NameSize];
        [FieldOffset(TypeOffset)] private readonly byte type;
        [FieldOffset(257)] private fixed byte reserved[3];
        [FieldOffset(SizeOffset)] private readonly int size;
        [FieldOffset(ValueOffset)] private fixed byte value[ValueSize];

        /// <summary>The type letter as declared ('L', 'D', '$', ...).</summary>
        public readonly char Type => (char)type;

        /// <summary>The value size start-up gave the letter: '$' 63, B H O 1, M W 2, L 4, D 8, other letters 0.</summary>
        public readonly int Size => size;

        /// <summary>The full name (IORSH_ or MEMSH_ and the declared name), decoded with <see cref="Area.StringEncoding"/>; a copy.</summary>
        public readonly string Name
        {
            get
            {
                fixed (byte* field = name)
                {
                    return Text.Decode(field, NameSize);
                }
            }
        }

        /// <summary>
        /// The first bytes of the value field read as <typeparamref name="T"/> (int for L,
        /// double for D, byte for B H O, ushort for M W), straight from the record, no
        /// letter checked.
        /// </summary>
        /// <typeparam name="T">An unmanaged type of at most 64 bytes.</typeparam>
        /// <exception cref="ArgumentException"><typeparamref name="T"/> is larger than the value field.</exception>
        public readonly T ValueAs<T>() where T : unmanaged
        {
            if (sizeof(T) > ValueSize)
                throw TooLarge(typeof(T), sizeof(T));
            // No pinning, so that the read inlines into the caller's loop.
            return Unsafe.ReadUnaligned<T>(ref Unsafe.AddByteOffset(ref Unsafe.As<VariableRecord, byte>(ref Unsafe.AsRef(in this)),
                                                                   (IntPtr)ValueOffset));
        }

        private static ArgumentException TooLarge(Type type, int size) =>
            new ArgumentException($"{type.Name} is {size} bytes; a value field holds {ValueSize}");
    }
}
