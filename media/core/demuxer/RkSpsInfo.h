// Sequence parameter sets of H.264 and H.265 as the demuxer keeps them: what
// the decoders and the player need without parsing the stream again.
#pragma once

#include <cstdint>

struct RkAvcSps {
  uint32_t seq_parameter_set_id;
  int32_t profile_idc;
  int32_t level_idc;
  int32_t chroma_format_idc;  // 1 when not coded
  int32_t qpprime_y_zero_transform_bypass_flag;
  int32_t log2_max_frame_num;  // coded value + 4
  int32_t pic_order_cnt_type;
  int32_t log2_max_pic_order_cnt_lsb;  // coded value + 4
  int32_t delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic;
  int32_t offset_for_top_to_bottom_field;
  int32_t num_ref_frames_in_pic_order_cnt_cycle;
  int32_t max_num_ref_frames;
  int32_t gaps_in_frame_num_value_allowed_flag;
  int32_t width;   // after cropping
  int32_t height;  // after cropping
  int32_t mb_width;   // pic_width_in_mbs_minus1 + 1
  int32_t mb_height;  // pic_height_in_map_units_minus1 + 1
  int32_t frame_mbs_only_flag;
  int32_t mb_adaptive_frame_field_flag;
  int32_t direct_8x8_inference_flag;
  int32_t frame_cropping_flag;
  uint32_t frame_crop_left_offset;
  uint32_t frame_crop_right_offset;
  uint32_t frame_crop_top_offset;
  uint32_t frame_crop_bottom_offset;
  int32_t vui_parameters_present_flag;
  int8_t offset_for_ref_frame[255];
  int32_t scaling_matrix_present;
  uint8_t scaling_matrix4[6][16];
  uint8_t scaling_matrix8[6][64];
  int32_t bit_depth_luma;    // 8 when not coded
  int32_t bit_depth_chroma;  // 8 when not coded
  int32_t separate_colour_plane_flag;
  int32_t constraint_set_flags;  // constraint_set0_flag in bit 0 ... set5 in bit 5
};

struct RkHevcSps {
  int32_t sps_video_parameter_set_id;
  int32_t sps_max_sub_layers_minus1;
  int32_t sps_temporal_id_nesting_flag;
  uint32_t sps_seq_parameter_set_id;
  uint32_t chroma_format_idc;
  int32_t separate_colour_plane_flag;
  int32_t width;   // after the conformance window
  int32_t height;  // after the conformance window
  uint32_t pic_width_in_luma_samples;
  uint32_t pic_height_in_luma_samples;
  int32_t conformance_window_flag;
  uint32_t conf_win_left_offset;
  uint32_t conf_win_right_offset;
  uint32_t conf_win_top_offset;
  uint32_t conf_win_bottom_offset;
  uint32_t bit_depth_luma_minus8;
  uint32_t bit_depth_chroma_minus8;
  uint32_t log2_max_pic_order_cnt_lsb_minus4;
  int32_t sps_sub_layer_ordering_info_present_flag;
};
