// BGR (3 bytes per pixel) to grey (1 byte per pixel).
//
// Grey = (3735 B + 19235 G + 9798 R + 16384) >> 15: weights 0.114, 0.587 and 0.299 in 15-bit
// fixed point, summing to 32768, rounded to nearest. For every 8-bit input this is the value
// that OpenCV's cvtColor(COLOR_BGR2GRAY) gives.
//
// The launch is one work-item per pixel of the frame, width x height, so work-item (x, y)
// handles pixel y * get_global_size(0) + x = y * width + x. The range always equals the frame,
// so the test below holds alike for every work-item: the compiler keeps the work-group loop
// free of branches and vectorises it. Its second half keeps a launch over a larger range
// inside both buffers.
//
// The loads are three scalar bytes rather than a vload3: the work-group vectoriser turns them
// into one interleaved load, which it does not do for three-element vectors.
__kernel void grey(__global const uchar* input,
                   __global uchar* output,
                   const uint width,
                   const uint height)
{
    const uint pixel = (uint)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    const uint pixels = width * height;
    if (pixels == (uint)(get_global_size(0) * get_global_size(1)) || pixel < pixels) {
        const uint b = input[3 * pixel];
        const uint g = input[3 * pixel + 1];
        const uint r = input[3 * pixel + 2];
        output[pixel] = (uchar)((3735 * b + 19235 * g + 9798 * r + 16384) >> 15);
    }
}
