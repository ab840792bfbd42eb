using System;

namespace Tolsa
{
    // Writes. Each refuses before writing anything: a value of the wrong kind for
    // the letter (ArgumentException), out of its range, a string too long or bytes
    // of the wrong length (ArgumentOutOfRangeException), an unknown key
    // (UnknownVariableException).
    public static unsafe partial class Area
    {
        /// <summary>
        /// Writes an integer: L takes any int, B H O 0 to 255, M W 0 to 65535, D the
        /// same number as a double.
        /// </summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="ArgumentException">The variable is a $ or raw one.</exception>
        /// <exception cref="ArgumentOutOfRangeException">The value is out of the letter's range.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static void Set(string name, int value) => Values.WriteInt32(Session.Record(name), value);

        /// <inheritdoc cref="Set(string, int)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static void Set(int index, int value) => Values.WriteInt32(Session.Record(index), value);

        /// <summary>Writes a byte to any integer letter or D.</summary>
        /// <inheritdoc cref="Set(string, int)"/>
        public static void Set(string name, byte value) => Values.WriteInteger(Session.Record(name), value, "Byte");

        /// <inheritdoc cref="Set(string, byte)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static void Set(int index, byte value) => Values.WriteInteger(Session.Record(index), value, "Byte");

        /// <summary>Writes a ushort to L, M, W or D, or to B, H, O when at most 255.</summary>
        /// <inheritdoc cref="Set(string, int)"/>
        public static void Set(string name, ushort value) => Values.WriteInteger(Session.Record(name), value, "UInt16");

        /// <inheritdoc cref="Set(string, ushort)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static void Set(int index, ushort value) => Values.WriteInteger(Session.Record(index), value, "UInt16");

        /// <summary>Writes a double to a D variable.</summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="ArgumentException">The variable's letter is not D.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static void Set(string name, double value) => Values.WriteDouble(Session.Record(name), value);

        /// <inheritdoc cref="Set(string, double)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static void Set(int index, double value) => Values.WriteDouble(Session.Record(index), value);

        /// <summary>
        /// Writes text to a $ variable: at most 63 bytes in <see cref="StringEncoding"/>,
        /// with no NUL; the rest of the field is cleared.
        /// </summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="ArgumentException">The variable's letter is not $, the text holds a NUL, or the encoding cannot write it.</exception>
        /// <exception cref="ArgumentOutOfRangeException">The text is over 63 bytes.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> or <paramref name="value"/> is null.</exception>
        public static void Set(string name, string value) => Values.WriteString(Session.Record(name), value);

        /// <inheritdoc cref="Set(string, string)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static void Set(int index, string value) => Values.WriteString(Session.Record(index), value);

        /// <summary>
        /// Writes bytes of the value's exact width to a variable of any letter (L 4, D 8,
        /// B H O 1, M W 2, $ 63, other letters the record's size), through TolsaWriteVar.
        /// </summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="ArgumentOutOfRangeException">The length is not the value's width.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static void Set(string name, ReadOnlySpan<byte> value)
        {
            byte* record = Session.Record(name);
            Values.WriteBytes(record, IndexOf(record), value);
        }

        /// <inheritdoc cref="Set(string, ReadOnlySpan{byte})"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static void Set(int index, ReadOnlySpan<byte> value) => Values.WriteBytes(Session.Record(index), index, value);

        /// <inheritdoc cref="Set(string, ReadOnlySpan{byte})"/>
        /// <exception cref="ArgumentNullException"><paramref name="value"/> is null.</exception>
        public static void Set(string name, byte[] value) =>
            Set(name, (ReadOnlySpan<byte>)(value ?? throw new ArgumentNullException(nameof(value))));

        /// <inheritdoc cref="Set(int, ReadOnlySpan{byte})"/>
        /// <exception cref="ArgumentNullException"><paramref name="value"/> is null.</exception>
        public static void Set(int index, byte[] value) =>
            Set(index, (ReadOnlySpan<byte>)(value ?? throw new ArgumentNullException(nameof(value))));

        /// <summary>
        /// Writes a boxed value as the typed overloads do: any integer type (range-checked
        /// for the letter), float or double, string, or byte[]. Round-trips what
        /// <see cref="Get(string)"/> gives.
        /// </summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="ArgumentException">A value of a kind the letter does not take.</exception>
        /// <exception cref="ArgumentOutOfRangeException">Out of the letter's range, text too long, or bytes of the wrong length.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> or <paramref name="value"/> is null.</exception>
        public static void Set(string name, object value)
        {
            byte* record = Session.Record(name);
            Values.WriteObject(record, IndexOf(record), value);
        }

        /// <inheritdoc cref="Set(string, object)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static void Set(int index, object value) => Values.WriteObject(Session.Record(index), index, value);

        private static int IndexOf(byte* record) =>
            (int)((record - Session.Area(out _)) / VariableRecord.ItemSize);
    }
}
