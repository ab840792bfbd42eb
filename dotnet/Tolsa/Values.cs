using System;
using System.Runtime.CompilerServices;
using System.Threading;

namespace Tolsa
{
    /// <summary>
    /// Values by type letter, read and written in the record in place, byte for byte
    /// as TolsaReadVar and TolsaWriteVar would: L an int32, D a double, B H O a byte,
    /// M W a ushort, $ text of at most 63 bytes with NUL to the end of the field, any
    /// other letter the record's raw bytes. Every refusal comes before any byte is
    /// written.
    /// </summary>
    internal static unsafe class Values
    {
        internal const int StringBytes = 63;  // the 64th byte of a string is its terminator

        private static byte Letter(byte* record) => record[VariableRecord.TypeOffset];
        private static int SizeField(byte* record) => *(int*)(record + VariableRecord.SizeOffset);
        private static byte* Field(byte* record) => record + VariableRecord.ValueOffset;

        /// <summary>The bytes a raw letter copies: its size field when the value field holds it, else none.</summary>
        internal static int RawSize(int size) => size > 0 && size <= VariableRecord.ValueSize ? size : 0;

        /// <summary>The bytes a value of this letter is made of, as <see cref="Area.GetBytes(string)"/> gives and a span must hold.</summary>
        internal static int Width(byte letter, int size) => letter switch
        {
            (byte)'L' => 4,
            (byte)'D' => 8,
            (byte)'B' or (byte)'H' or (byte)'O' => 1,
            (byte)'M' or (byte)'W' => 2,
            (byte)'$' => StringBytes,
            _ => RawSize(size),
        };

        internal static string Show(byte letter) =>
            letter > 32 && letter < 127 ? ((char)letter).ToString() : $"\\x{letter:x2}";

        private static string Describe(byte* record)
        {
            return $"{Text.Decode(record, VariableRecord.NameSize)} (type {Show(Letter(record))})";
        }

        // ---- Reading -----------------------------------------------------------

        /// <summary>The value by the letter the record holds now.</summary>
        internal static object Read(byte* record)
        {
            byte* field = Field(record);
            switch (Letter(record))
            {
                case (byte)'L': return Volatile.Read(ref *(int*)field);
                case (byte)'D': return Volatile.Read(ref *(double*)field);
                case (byte)'B': case (byte)'H': case (byte)'O': return Volatile.Read(ref *field);
                case (byte)'M': case (byte)'W': return Volatile.Read(ref *(ushort*)field);
                case (byte)'$': return Text.Decode(field, StringBytes);
                default: return Bytes(record);
            }
        }

        /// <summary>A copy of the bytes the value is made of (see <see cref="Width"/>).</summary>
        internal static byte[] Bytes(byte* record)
        {
            var copy = new byte[Width(Letter(record), SizeField(record))];
            new ReadOnlySpan<byte>(Field(record), copy.Length).CopyTo(copy);
            return copy;
        }

        internal static int ReadInt32(byte* record)
        {
            byte* field = Field(record);
            switch (Letter(record))
            {
                case (byte)'L': return Volatile.Read(ref *(int*)field);
                case (byte)'B': case (byte)'H': case (byte)'O': return Volatile.Read(ref *field);
                case (byte)'M': case (byte)'W': return Volatile.Read(ref *(ushort*)field);
                default: throw NotA(record, "an int");
            }
        }

        internal static double ReadDouble(byte* record)
        {
            if (Letter(record) == (byte)'D')
                return Volatile.Read(ref *(double*)Field(record));
            try
            {
                return ReadInt32(record);
            }
            catch (InvalidCastException)
            {
                throw NotA(record, "a number");
            }
        }

        internal static string ReadString(byte* record)
        {
            if (Letter(record) != (byte)'$')
                throw NotA(record, "a string");
            return Text.Decode(Field(record), StringBytes);
        }

        private static InvalidCastException NotA(byte* record, string kind) =>
            new InvalidCastException($"{Describe(record)} does not hold {kind}");

        // ---- Writing -----------------------------------------------------------

        /// <summary>An int: straight to an L record, else by <see cref="WriteInteger"/>'s rules.</summary>
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal static void WriteInt32(byte* record, int value)
        {
            if (Letter(record) == (byte)'L')
                Volatile.Write(ref *(int*)Field(record), value);
            else
                WriteInteger(record, value, "Int32");
        }

        internal static void WriteInteger(byte* record, long value, string kind)
        {
            byte* field = Field(record);
            switch (Letter(record))
            {
                case (byte)'L':
                    if (value != (int)value)
                        throw OutOfRange(record, value, int.MinValue, int.MaxValue);
                    Volatile.Write(ref *(int*)field, (int)value);
                    return;
                case (byte)'B': case (byte)'H': case (byte)'O':
                    if ((ulong)value > byte.MaxValue)
                        throw OutOfRange(record, value, 0, byte.MaxValue);
                    Volatile.Write(ref *field, (byte)value);
                    return;
                case (byte)'M': case (byte)'W':
                    if ((ulong)value > ushort.MaxValue)
                        throw OutOfRange(record, value, 0, ushort.MaxValue);
                    Volatile.Write(ref *(ushort*)field, (ushort)value);
                    return;
                case (byte)'D':
                    Volatile.Write(ref *(double*)field, value);
                    return;
                default:
                    throw WrongKind(record, kind);
            }
        }

        private static ArgumentOutOfRangeException OutOfRange(byte* record, long value, long lowest, long highest) =>
            new ArgumentOutOfRangeException("value", value, $"{Describe(record)}: {value} is out of range ({lowest} to {highest})");

        internal static void WriteDouble(byte* record, double value)
        {
            if (Letter(record) != (byte)'D')
                throw WrongKind(record, "Double");
            Volatile.Write(ref *(double*)Field(record), value);
        }

        internal static void WriteString(byte* record, string value)
        {
            if (value is null)
                throw new ArgumentNullException(nameof(value), $"{Describe(record)}: a string value is not null");
            if (Letter(record) != (byte)'$')
                throw WrongKind(record, "String");
            // One pass into a zeroed field-sized buffer; the field is written only once all is checked.
            byte* text = stackalloc byte[VariableRecord.ValueSize];
            int length = Text.Encode(value, text, VariableRecord.ValueSize);
            if (length < 0)
                throw new ArgumentException($"{Describe(record)}: the text cannot be written in {Text.Encoding.WebName}", nameof(value));
            int needed = length > StringBytes ? Text.ByteCount(value) : length;
            if (needed < 0)
                throw new ArgumentException($"{Describe(record)}: the text cannot be written in {Text.Encoding.WebName}", nameof(value));
            if (needed > StringBytes)
                throw new ArgumentOutOfRangeException(nameof(value), value.Length,
                    $"{Describe(record)}: the text is {needed} bytes in {Text.Encoding.WebName}; at most {StringBytes} fit");
            if (new ReadOnlySpan<byte>(text, length).IndexOf((byte)0) >= 0)
                throw new ArgumentException($"{Describe(record)}: the text holds a NUL character, where a string variable ends",
                                            nameof(value));
            Buffer.MemoryCopy(text, Field(record), VariableRecord.ValueSize, VariableRecord.ValueSize);
        }

        /// <summary>Bytes of the value's exact width, through TolsaWriteVar and its copy rules.</summary>
        internal static void WriteBytes(byte* record, int index, ReadOnlySpan<byte> value)
        {
            int want = Width(Letter(record), SizeField(record));
            if (value.Length != want)
                throw new ArgumentOutOfRangeException(nameof(value), value.Length,
                    $"{Describe(record)} takes {want} bytes, not {value.Length}");
            byte* field = stackalloc byte[VariableRecord.ValueSize];
            new Span<byte>(field, VariableRecord.ValueSize).Clear();
            value.CopyTo(new Span<byte>(field, VariableRecord.ValueSize));
            if (Native.TolsaWriteVar(index, field) != 0)
                throw new UnknownVariableException(index);
        }

        /// <summary>A boxed value as the typed overloads take it: any integer, float or double, string or byte[].</summary>
        internal static void WriteObject(byte* record, int index, object? value)
        {
            switch (value)
            {
                case int v: WriteInteger(record, v, "Int32"); return;
                case byte v: WriteInteger(record, v, "Byte"); return;
                case ushort v: WriteInteger(record, v, "UInt16"); return;
                case sbyte v: WriteInteger(record, v, "SByte"); return;
                case short v: WriteInteger(record, v, "Int16"); return;
                case uint v: WriteInteger(record, v, "UInt32"); return;
                case long v: WriteInteger(record, v, "Int64"); return;
                case ulong v when v <= long.MaxValue: WriteInteger(record, (long)v, "UInt64"); return;
                case ulong v when Letter(record) == (byte)'D': WriteDouble(record, (double)v); return;
                case ulong v when IsInteger(Letter(record)):
                    throw new ArgumentOutOfRangeException(nameof(value), v, $"{Describe(record)}: {v} is out of range");
                case double v: WriteDouble(record, v); return;
                case float v: WriteDouble(record, (double)v); return;
                case string v: WriteString(record, v); return;
                case byte[] v: WriteBytes(record, index, v); return;
                case null: throw new ArgumentNullException(nameof(value), $"{Describe(record)}: a value is not null");
                default: throw WrongKind(record, value.GetType().Name);
            }
        }

        private static bool IsInteger(byte letter) =>
            letter is (byte)'L' or (byte)'B' or (byte)'H' or (byte)'O' or (byte)'M' or (byte)'W';

        private static ArgumentException WrongKind(byte* record, string kind)
        {
            byte letter = Letter(record);
            string takes = IsInteger(letter) ? "an integer" : letter switch
            {
                (byte)'D' => "a number",
                (byte)'$' => "a string",
                _ => "only bytes",
            };
            int width = Width(letter, SizeField(record));
            return new ArgumentException($"{Describe(record)} takes {takes} or {width} bytes, not {kind}", "value");
        }
    }
}
