using System;
using System.Text;

namespace Tolsa
{
    /// <summary>Names and string values as bytes, in the encoding <see cref="Area.StringEncoding"/> sets.</summary>
    internal static unsafe class Text
    {
        private static Encoding s_reading = new UTF8Encoding(false, false);  // invalid bytes become U+FFFD
        private static Encoding s_writing = new UTF8Encoding(false, true);   // text it cannot write throws

        internal static Encoding Encoding => s_reading;

        /// <summary>Sets the encoding: reads as it decodes, writes refusing what it cannot encode.</summary>
        internal static void Set(Encoding encoding)
        {
            var writing = (Encoding)encoding.Clone();
            writing.EncoderFallback = EncoderFallback.ExceptionFallback;
            s_writing = writing;
            s_reading = encoding;
        }

        /// <summary>The text in the first <paramref name="length"/> bytes at <paramref name="field"/>, up to a NUL.</summary>
        internal static string Decode(byte* field, int length)
        {
            int end = 0;
            while (end < length && field[end] != 0)
                ++end;
            return end == 0 ? string.Empty : s_reading.GetString(field, end);
        }

        /// <summary>
        /// Encodes <paramref name="text"/> into <paramref name="destination"/> and returns the
        /// byte count: more than <paramref name="capacity"/> - 1 when it does not fit below
        /// the last byte, -1 when the encoding cannot write it.
        /// </summary>
        internal static int Encode(string text, byte* destination, int capacity)
        {
            fixed (char* chars = text)
            {
                try
                {
                    return s_writing.GetBytes(chars, text.Length, destination, capacity);
                }
                catch (EncoderFallbackException)
                {
                    return -1;
                }
                catch (ArgumentException)  // the destination is too small
                {
                    return capacity;
                }
            }
        }

        /// <summary>The bytes <paramref name="text"/> takes, or -1 when the encoding cannot write it.</summary>
        internal static int ByteCount(string text)
        {
            try
            {
                return s_writing.GetByteCount(text);
            }
            catch (EncoderFallbackException)
            {
                return -1;
            }
        }
    }
}
